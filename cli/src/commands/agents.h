#pragma once
// agents: what the coding agents on this machine report, and a hint for each
// running agent whose status hooks are missing or outdated.

#include <vector>

#include "backend/backend.h"
#include "commands/report.h"
#include "orvane_core/core/agent_hooks.h"
#include "orvane_core/core/machine.h"

namespace orvane::commands {

using orvane_core::base::Result;

Result<Report> agents(backend::Backend& backend, Shown shown);

// An agent whose status hooks are missing (outdated false) or outdated.
struct AgentHookHint {
  orvane_core::core::agent_hooks::HookAgent agent;
  bool outdated = false;
};
std::vector<AgentHookHint> agent_hook_diagnostics(
    const orvane_core::core::machine::Machine& machine,
    const std::vector<orvane_core::daemon::control::PaneAgentState>& states, backend::Backend& backend);

}  // namespace orvane::commands
