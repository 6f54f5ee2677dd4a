#pragma once
// new: a workspace with a first shell, started before the server is asked to
// file it in the workspace's first tab.

#include <optional>
#include <string>

#include "backend/backend.h"
#include "commands/report.h"
#include "output/warn.h"

namespace orvane::commands {

orvane_core::base::Result<Report> new_workspace(const std::optional<std::string>& path, bool open,
                                                backend::Backend& backend,
                                                stdio::Warnings& warnings = stdio::stderr_warnings());

}  // namespace orvane::commands
