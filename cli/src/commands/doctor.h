#pragma once
// `orvane doctor`: the environment, the server, its dialects, health and
// links, and the coding agents' status hooks, checked in one pass.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "address/address.h"
#include "backend/backend.h"
#include "commands/report.h"
#include "orvane_core/base/record.h"
#include "orvane_core/core/agent_hooks.h"
#include "output/warn.h"

namespace orvane::commands {

using orvane_core::base::Result;

// One agent whose hook state is known: 0 not installed, 1 current, 2 outdated.
using HookFinding = std::pair<orvane_core::core::agent_hooks::HookAgent, std::uint8_t>;

// An unreachable server is a finding, not an error: the report comes with
// status 1. Only the form `shown` names is built.
Result<Outcome> doctor(const address::Context& context, backend::Backend& backend, stdio::Warnings& warnings,
                       Shown shown);

// The RESULT of the "agent hooks" row.
std::string hooks_summary(const std::vector<HookFinding>& findings);
// The agents by the state of their hooks, by command-line name.
struct HookLists {
  std::vector<std::string_view> installed;
  std::vector<std::string_view> outdated;
  std::vector<std::string_view> not_installed;

  static constexpr auto json_record() {
    using orvane_core::base::json::field;
    return orvane_core::base::json::record<HookLists>("HookLists", field("installed", &HookLists::installed),
                                                      field("outdated", &HookLists::outdated),
                                                      field("not_installed", &HookLists::not_installed));
  }
};
HookLists hooks_json(const std::vector<HookFinding>& findings);

}  // namespace orvane::commands
