#pragma once
// Steps that several commands share: the machine's layout, the workspace an
// argument or the calling shell names, where a pane is filed, the seed of a
// started shell, and hanging up what a removal left.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "address/address.h"
#include "backend/backend.h"
#include "orvane_core/core/machine.h"

namespace orvane::commands {

using address::not_in_shell;
using orvane_core::base::Result;
using orvane_core::base::Status;

Result<orvane_core::core::machine::Machine> fetch_machine(backend::Backend& backend);
// The same, waiting at most `limit` for the answer.
Result<orvane_core::core::machine::Machine> fetch_machine_within(backend::Backend& backend,
                                                                 std::chrono::milliseconds limit);

// The argument when given, else orvane_WS, found among `workspaces`.
Result<orvane_core::core::session::WorkspaceId> resolve_ws(
    const std::optional<std::string>& arg, const address::Context& context,
    const std::vector<orvane_core::core::machine::Workspace>& workspaces);

// The first workspace, in list order, with a tab whose tree holds the pane.
const orvane_core::core::machine::Workspace* workspace_holding(const orvane_core::core::machine::Machine& layout,
                                                               std::uint64_t pane);

// What a tab or a split is told about a shell that was started for it.
orvane_core::core::machine::PaneSeed seed_of(std::uint64_t pane, std::optional<std::string> cwd);

// Kills each pane the removal's reply lists; every pane is tried, and the
// failures are reported together.
Status hang_up_removed_panes(std::string_view request, const orvane_core::daemon::control::ReplyOk::Panes& removed,
                             backend::Backend& backend);

}  // namespace orvane::commands
