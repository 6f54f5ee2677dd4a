#pragma once
// Runs the one command the command line selected.

#include "address/address.h"
#include "backend/real.h"
#include "cli/cli.h"
#include "commands/report.h"
#include "orvane_core/base/error.h"

namespace orvane::commands {

orvane_core::base::Result<Outcome> execute(cli::Cli cli, const address::Context& context,
                                           backend::real::RealBackend& backend);

}  // namespace orvane::commands
