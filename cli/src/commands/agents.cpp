/*
 * Implements the agents command. It asks the daemon for the agent state each pane reports. When
 * the machine layout can be fetched, it finds live panes that run an agent but report nothing, and
 * turns those into hints about missing or outdated status hooks. The states and hints go out
 * either as an AgentsJson record with an optional diagnostics list, or as a text table followed by
 * one advice line per hint. The command registers itself under the name agents through an Entry
 * whose callback forwards the caller's backend and output choice.
 */
#include "commands/agents.h"

#include <optional>
#include <set>
#include <unordered_set>

#include "commands/command.h"
#include "commands/json_of.h"
#include "commands/steps.h"
#include "output/output.h"
#include "text/ascii.h"

namespace orvane::commands {
namespace {

namespace control = orvane_core::daemon::control;
namespace hooks = orvane_core::core::agent_hooks;
namespace json = orvane_core::base::json;
using orvane_core::core::cli_agent::CLIAgent;

// Maps a detected CLI agent to its hook agent; agents that fall to the default case give nullopt
// and so never produce a hook hint.
std::optional<hooks::HookAgent> hook_agent_of(CLIAgent agent) {
  switch (agent) {
    case CLIAgent::Claude: return hooks::HookAgent::Claude;
    case CLIAgent::Codex: return hooks::HookAgent::Codex;
    case CLIAgent::Gemini: return hooks::HookAgent::Gemini;
    case CLIAgent::OpenCode: return hooks::HookAgent::OpenCode;
    case CLIAgent::Copilot: return hooks::HookAgent::Copilot;
    case CLIAgent::Goose: return hooks::HookAgent::Goose;
    case CLIAgent::Droid: return hooks::HookAgent::Droid;
    case CLIAgent::Pi: return hooks::HookAgent::Pi;
    case CLIAgent::Grok: return hooks::HookAgent::Grok;
    case CLIAgent::Qwen: return hooks::HookAgent::Qwen;
    case CLIAgent::OhMyPi: return hooks::HookAgent::Omp;
    case CLIAgent::Kimi: return hooks::HookAgent::Kimi;
    case CLIAgent::TraeCode: return hooks::HookAgent::TraeCli;
    case CLIAgent::QoderCLI: return hooks::HookAgent::QoderCli;
    case CLIAgent::Crush: return hooks::HookAgent::Crush;
    default: return std::nullopt;
  }
}

// The enum's text from json::debug, lower-cased; it fills the AGENT and STATUS columns.
template <class Enum>
std::string lower_name(Enum value) {
  std::string debug;
  json::debug(debug, value);
  return text::ascii_lower(debug);
}

void agents_table(output::Sink& out, const std::vector<control::PaneAgentState>& states) {
  // An empty state list prints this one line and no table at all.
  if (states.empty()) return out.raw("no agents running\n");
  out.table({"PANE", "AGENT", "STATUS", "MESSAGE"}, [&](output::Rows& rows) {
    for (const auto& s : states) {
      // Rows stop being added once the sink reports a failure, so broken output ends the loop
      // early.
      if (out.failed()) return;
      rows.add({"%" + std::to_string(s.pane_id), s.agent ? lower_name(*s.agent) : "-", lower_name(s.state.status),
                s.state.message ? std::string_view(*s.state.message) : "-"});
    }
  });
}

// What scripts are told of an agent-hook hint.
struct HookDiagnostic {
  // Every diagnostic carries this fixed kind; only the other three fields vary from hint to hint.
  std::string_view kind = "agent_status_hooks_unavailable";
  std::string_view agent;
  std::string_view hooks_state;
  std::string_view action;

  static constexpr auto json_record() {
    using json::field;
    using D = HookDiagnostic;
    return json::record<D>("HookDiagnostic", field("kind", &D::kind), field("agent", &D::agent),
                           field("hooks_state", &D::hooks_state), field("action", &D::action));
  }
};

struct AgentsJson {
  std::vector<control::PaneAgentState> agents;
  std::optional<std::vector<HookDiagnostic>> diagnostics;  // none without hints

  static constexpr auto json_record() {
    using json::field;
    return json::record<AgentsJson>("AgentsJson", field("agents", &AgentsJson::agents),
                                    field("diagnostics", &AgentsJson::diagnostics).skip_none());
  }
};

void agents_text(output::Sink& out, const std::vector<control::PaneAgentState>& states,
                 const std::vector<AgentHookHint>& hints) {
  // The table shows unless there are hints and no pane reports at all; that one case prints the
  // no-status line instead. With neither hints nor states, the table prints its own "no agents
  // running".
  if (hints.empty() || !states.empty()) {
    agents_table(out, states);
  } else {
    out.raw("no agents reporting status\n");
  }
  // Each hint adds one advice line, worded install or update according to whether the hooks are
  // outdated.
  for (const auto& hint : hints) {
    std::string display(hooks::display_name(hint.agent));
    out.raw(display + " is running, but its orvane agent-status hooks are " +
            (hint.outdated ? "outdated" : "not installed") + ". Open Settings → Agents to " +
            (hint.outdated ? "update" : "install") + " the hooks, then start a new " + display + " session.\n");
  }
}

std::optional<std::vector<HookDiagnostic>> diagnostics_of(const std::vector<AgentHookHint>& hints) {
  if (hints.empty()) return std::nullopt;
  std::vector<HookDiagnostic> out;
  for (const auto& hint : hints) {
    // kind keeps its default; hooks_state and action follow the same outdated test as the text
    // advice.
    out.push_back({.agent = hooks::name(hint.agent),
                   .hooks_state = hint.outdated ? "outdated" : "not_installed",
                   .action = hint.outdated ? "update" : "install"});
  }
  return out;
}

}  // namespace

std::vector<AgentHookHint> agent_hook_diagnostics(const orvane_core::core::machine::Machine& machine,
                                                  const std::vector<control::PaneAgentState>& states,
                                                  backend::Backend& backend) {
  // A pane that reports its own state needs no hint.
  std::unordered_set<std::uint64_t> reporting;
  reporting.reserve(states.size());
  for (const auto& s : states) reporting.insert(s.pane_id);
  // Kept as a set, so an agent running in several silent panes yields a single hint, and the later
  // loop over ALL_AGENTS fixes the hint order regardless of pane order.
  std::set<hooks::HookAgent> running;
  for (const auto& pane : machine.panes) {
    // Panes that are not live, panes with no detected agent and panes already reporting are
    // skipped.
    if (!pane.live || !pane.agent || reporting.contains(pane.id)) continue;
    if (auto agent = hook_agent_of(pane.agent->agent)) running.insert(*agent);
  }
  std::vector<AgentHookHint> hints;
  for (hooks::HookAgent agent : hooks::ALL_AGENTS) {
    if (!running.contains(agent)) continue;
    // The backend is asked once per running agent. State 0 gives a hint with outdated false, state
    // 2 gives one with outdated true, and any other value gives no hint.
    switch (backend.agent_hooks_state(agent)) {
      case 0: hints.push_back({agent, false}); break;
      case 2: hints.push_back({agent, true}); break;
      default: break;
    }
  }
  return hints;
}

Result<Report> agents(backend::Backend& backend, Shown shown) {
  // A failed AgentStates request ends the command with its error, before any hint lookup.
  ORVANE_TRY_ASSIGN(auto states,
                    backend::ask<control::ReplyOk::AgentStates>(backend, control::ControlRequest::AgentStates{}));
  std::vector<AgentHookHint> hints;
  // Without the layout there is nothing to base hints on; the table stands.
  if (auto machine = fetch_machine(backend)) hints = agent_hook_diagnostics(*machine, states.value, backend);
  // JSON output carries the states as received and the diagnostics, or no diagnostics key when
  // there are no hints.
  if (shown == Shown::Json) return json_report(AgentsJson{std::move(states.value), diagnostics_of(hints)});
  Report report;
  // The text is rendered into a string first, and a render failure becomes the command's error.
  ORVANE_TRY_ASSIGN(report.text, output::render([&](output::Sink& out) { agents_text(out, states.value, hints); }));
  return report;
}

}  // namespace orvane::commands

namespace orvane::cli {

// The callback ignores the parsed command value; it passes the backend and the chosen output form
// to agents and wraps the result with reported.
constinit const Entry<command::Agents> command::Agents::entry{
    "agents", "Every agent on this machine: running, waiting for a reply, idle",
    [](const command::Agents&, const commands::Inputs& in) {
      return commands::reported(commands::agents(in.backend, in.shown()));
    }};

}  // namespace orvane::cli
