#pragma once
// What the chosen server says about itself: status, machine links, coding
// agents and the stream of its events.

#include <cstdint>
#include <utility>
#include <vector>

#include "backend/backend.h"
#include "backend/real.h"
#include "commands/report.h"
#include "orvane_core/core/agent_hooks.h"
#include "orvane_core/core/machine.h"

namespace orvane::commands {

using orvane_core::base::Result;

Result<Report> status(backend::Backend& backend);
Result<Report> machine_ls(backend::Backend& backend);
// machine connect and disconnect: refused, whatever the argument.
orvane_core::base::Error machine_links_refused();
Result<Report> agents(backend::Backend& backend);
// Prints each event as one line as it arrives; ends when the server goes.
Result<Report> events(backend::real::RealBackend& backend, bool as_json);

// An agent whose status hooks are missing (outdated false) or outdated.
struct AgentHookHint {
  orvane_core::core::agent_hooks::HookAgent agent;
  bool outdated = false;
};
std::vector<AgentHookHint> agent_hook_diagnostics(const orvane_core::core::machine::Machine& machine,
                                                  const std::vector<orvane_core::daemon::control::PaneAgentState>& states,
                                                  backend::Backend& backend);

// One event as the events command prints it, without the line end.
std::string event_line(const orvane_core::daemon::control::ControlEvent& event, bool as_json);

}  // namespace orvane::commands
