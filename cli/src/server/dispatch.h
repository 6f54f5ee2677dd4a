#pragma once
// The dispatcher's entries for the commands that act on this machine's server.

#include "address/address.h"
#include "cli/cli.h"
#include "commands/report.h"
#include "orvane_core/base/error.h"

namespace orvane::server {

orvane_core::base::Result<commands::Outcome> start_command(cli::Cli& cli, const address::Context& context);
orvane_core::base::Result<commands::Outcome> stop_command(cli::Cli& cli, const address::Context& context);
orvane_core::base::Result<commands::Outcome> restart_command(cli::Cli& cli, const address::Context& context);
orvane_core::base::Result<commands::Outcome> logs_command(cli::Cli& cli, const address::Context& context);

}  // namespace orvane::server
