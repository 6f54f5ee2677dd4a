#pragma once
// run: a command in a new pane, its output streamed as it comes, its exit
// status passed through; with --keep the pane is filed as a tab.

#include "address/address.h"
#include "backend/backend.h"
#include "cli/cli.h"
#include "commands/report.h"
#include "output/warn.h"

namespace orvane::commands {

orvane_core::base::Result<Outcome> run(const cli::RunArgs& args, const address::Context& context,
                                       backend::Backend& backend, stdio::Warnings& warnings = stdio::stderr_warnings());

// The process status for a command's exit code: codes 0 to 255 pass, any
// other code (which the process status could not carry) becomes 1.
int exit_status_of(std::int32_t code);

}  // namespace orvane::commands
