#pragma once
// Pane listing (the layout's panes, or every pane the server runs with the
// orphans no tab holds) and closing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "address/address.h"
#include "backend/backend.h"
#include "commands/report.h"
#include "orvane_core/core/machine.h"
#include "output/warn.h"

namespace orvane::commands {

using orvane_core::base::Result;

// With `all` the workspace text is not looked at.
Result<Report> pane_ls(const std::optional<std::string>& ws, bool all, backend::Backend& backend, Shown shown);
Result<Report> pane_ls_all(backend::Backend& backend, Shown shown);
// The panes the server runs that no tab holds, in the server's order.
Result<std::vector<std::uint64_t>> orphan_panes(const orvane_core::core::machine::Machine& snapshot,
                                                backend::Backend& backend);
// Tries every pane; when any could not be closed, the process ends with
// status 1 after a summary line on standard error.
Result<Outcome> pane_close(const std::vector<std::string>& targets, bool orphans, const address::Context& context,
                           backend::Backend& backend, stdio::Warnings& warnings = stdio::stderr_warnings());

}  // namespace orvane::commands
