/*
 * Steps shared by several commands: fetching the machine layout, resolving a workspace from an
 * argument or the environment, finding the workspace that holds a pane, building a pane seed, and
 * killing the panes a removal left behind. fetch_machine and fetch_machine_within differ only in
 * the wait limit they pass to the same MachineGet request.
 */
#include "commands/steps.h"

#include "address/resolve.h"

namespace orvane::commands {

namespace control = orvane_core::daemon::control;
using orvane_core::base::ErrorKind;
using orvane_core::base::fail;

namespace {

Result<orvane_core::core::machine::Machine> ask_machine(backend::Backend& backend,
                                                        std::optional<std::chrono::milliseconds> within) {
  ORVANE_TRY_ASSIGN(
      auto tree, backend::ask<control::ReplyOk::MachineTree>(backend, control::ControlRequest::MachineGet{}, within));
  // Moves the tree out of the reply, so the returned Machine owns it and the reply is not used
  // again.
  return std::move(*tree.value);
}

}  // namespace

Result<orvane_core::core::machine::Machine> fetch_machine(backend::Backend& backend) {
  return ask_machine(backend, std::nullopt);
}

Result<orvane_core::core::machine::Machine> fetch_machine_within(backend::Backend& backend,
                                                                 std::chrono::milliseconds limit) {
  return ask_machine(backend, limit);
}

Result<orvane_core::core::session::WorkspaceId> resolve_ws(
    const std::optional<std::string>& arg, const address::Context& context,
    const std::vector<orvane_core::core::machine::Workspace>& workspaces) {
  // An explicit argument wins over orvane_WS, even when it then fails to resolve. With neither,
  // the not-in-shell error is returned.
  const std::optional<std::string>& text = arg ? arg : context.env_ws;
  if (!text) return fail(not_in_shell());
  ORVANE_TRY_ASSIGN(auto* found, resolve::workspace(workspaces, address::parse_workspace(*text)));
  return found->id;
}

const orvane_core::core::machine::Workspace* workspace_holding(const orvane_core::core::machine::Machine& layout,
                                                               std::uint64_t pane) {
  for (const auto& ws : layout.workspaces) {
    for (const auto& tab : ws.tabs) {
      // Tabs are searched in list order and the first match returns, so a pane found in two
      // workspaces resolves to the earlier one.
      if (tab.root.contains(pane)) return &ws;
    }
  }
  return nullptr;
}

orvane_core::core::machine::PaneSeed seed_of(std::uint64_t pane, std::optional<std::string> cwd) {
  orvane_core::core::machine::PaneSeed seed;
  seed.pane = pane;
  seed.cwd = std::move(cwd);
  return seed;
}

Status hang_up_removed_panes(std::string_view request, const control::ReplyOk::Panes& removed,
                             backend::Backend& backend) {
  std::vector<std::string> failures;
  // Every removed pane is tried, even after a failure, so one failed kill does not stop the rest
  // from being hung up.
  for (std::uint64_t pane : removed.value) {
    if (auto killed = backend.kill_pane(pane); !killed) {
      failures.push_back("%" + std::to_string(pane) + ": " + killed.error().to_string());
    }
  }
  if (failures.empty()) return {};
  std::string message = "failed to hang up " + std::to_string(failures.size()) + " pane(s) removed by " +
                        std::string(request) + ": ";
  // Failures are joined with "; ", so two failures read "failed to hang up 2 pane(s) removed by
  // <request>: %3: …; %5: …".
  for (std::size_t i = 0; i < failures.size(); ++i) message += (i ? "; " : "") + failures[i];
  return fail(ErrorKind::Other, std::move(message));
}

}  // namespace orvane::commands
