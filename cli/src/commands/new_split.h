#pragma once
// new: a workspace with a first shell; split: a shell beside a pane. Both
// start the shell first and then ask the server to place it.

#include <optional>
#include <string>

#include "address/address.h"
#include "backend/backend.h"
#include "cli/cli.h"
#include "commands/report.h"
#include "output/warn.h"

namespace orvane::commands {

orvane_core::base::Result<Report> new_workspace(const std::optional<std::string>& path, bool open,
                                                backend::Backend& backend,
                                                stdio::Warnings& warnings = stdio::stderr_warnings());
// Also `pane split`.
orvane_core::base::Result<Report> split(const cli::SplitArgs& args, const address::Context& context,
                                        backend::Backend& backend);

}  // namespace orvane::commands
