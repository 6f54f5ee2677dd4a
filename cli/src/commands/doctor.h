#pragma once
// `orvane doctor`: the environment, the server, its dialects, health and
// links, and the coding agents' status hooks, checked in one pass.

#include <cstdint>
#include <utility>
#include <vector>

#include "address/address.h"
#include "backend/backend.h"
#include "commands/report.h"
#include "orvane_core/core/agent_hooks.h"
#include "output/warn.h"

namespace orvane::commands {

using orvane_core::base::Result;

// One agent whose hook state is known: 0 not installed, 1 current, 2 outdated.
using HookFinding = std::pair<orvane_core::core::agent_hooks::HookAgent, std::uint8_t>;

// An unreachable server is a finding, not an error: the report comes with
// status 1. Only the forms `shown` names are built.
Result<Outcome> doctor(const address::Context& context, backend::Backend& backend,
                       stdio::Warnings& warnings = stdio::stderr_warnings(), Shown shown = Shown::Both);

// The RESULT of the "agent hooks" row.
std::string hooks_summary(const std::vector<HookFinding>& findings);
// {"installed": [...], "outdated": [...], "not_installed": [...]} by command-line name.
orvane_core::base::json::Value hooks_json(const std::vector<HookFinding>& findings);

}  // namespace orvane::commands
