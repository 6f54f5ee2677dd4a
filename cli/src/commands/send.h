#pragma once
// send: text and keystrokes typed into a pane, each piece on its own
// connection, 200 ms apart.

#include "address/address.h"
#include "backend/backend.h"
#include "cli/cli.h"
#include "commands/clock.h"
#include "commands/report.h"

namespace orvane::commands {

orvane_core::base::Result<Report> send(const cli::SendArgs& args, const address::Context& context,
                                       backend::Backend& backend, Clock& clock = system_clock());

}  // namespace orvane::commands
