#pragma once
// split (and pane split): a shell beside a pane, started before the server is
// asked to place it.

#include "address/address.h"
#include "backend/backend.h"
#include "cli/cli.h"
#include "commands/report.h"

namespace orvane::commands {

orvane_core::base::Result<Report> split(const cli::SplitArgs& args, const address::Context& context,
                                        backend::Backend& backend);

}  // namespace orvane::commands
