#pragma once
// The tab verbs: list, new (around a fresh shell or a pane no tab holds),
// close, rename, move.

#include <cstdint>
#include <optional>
#include <string>

#include "address/address.h"
#include "backend/backend.h"
#include "commands/report.h"

namespace orvane::commands {

using orvane_core::base::Result;

Result<Report> tab_ls(const std::optional<std::string>& ws, const address::Context& context, backend::Backend& backend,
                      Shown shown);
Result<Report> tab_new(const std::optional<std::string>& ws, const std::optional<std::string>& cwd,
                       const std::optional<std::string>& pane, const address::Context& context,
                       backend::Backend& backend);
Result<Report> tab_close(const std::string& tab, backend::Backend& backend);
Result<Report> tab_rename(const std::string& tab, const std::string& name, backend::Backend& backend);
Result<Report> tab_move(const std::string& tab, std::uint64_t index, backend::Backend& backend);

}  // namespace orvane::commands
