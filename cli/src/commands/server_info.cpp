/*
 * Commands that report on the server itself: status, machine ls, agents and events, plus machine
 * connect and disconnect, which are refused. Most commands send one control request through the
 * backend and turn the typed reply into a Report that holds table text and a JSON value. agents
 * also fetches the machine layout and adds hints for agents running in live panes that report no
 * status, asking the backend how those agents' hooks stand. events opens a control client on the
 * real backend and prints each event as it arrives, with SSH secrets removed from the JSON form.
 */
#include "commands/server_info.h"

#include <algorithm>
#include <optional>

#include "commands/command.h"
#include "commands/json_of.h"
#include "commands/steps.h"
#include "output/output.h"
#include "output/stdio.h"

namespace orvane::commands {
namespace {

namespace control = orvane_core::daemon::control;
namespace json = orvane_core::base::json;
namespace hooks = orvane_core::core::agent_hooks;
using orvane_core::base::ErrorKind;
using orvane_core::base::fail;
using orvane_core::core::cli_agent::CLIAgent;
using json::Value;

// Maps a detected CLI agent to its hook agent. Agents without one map to nullopt, so no pane
// running them ever qualifies in agent_hook_diagnostics.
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

// The password and key passphrases of a connection, and of each jump
// host in front of it, as "<redacted>"; absent ones stay absent.
void redact(orvane_core::daemon::protocol::NativeSshSpec& ssh) {
  if (ssh.password) ssh.password = "<redacted>";
  if (ssh.key_passphrases) {
    for (auto& [key, passphrase] : *ssh.key_passphrases) passphrase = "<redacted>";
  }
  // Recurses along the jump chain, so the secrets of every hop are replaced, however long the
  // chain is.
  if (ssh.jump) redact(**ssh.jump);
}

// Only a present pane with an SSH spec has anything to replace; otherwise the record is left
// untouched.
void redact(std::optional<orvane_core::core::machine::PaneRecord>& pane) {
  if (pane && pane->ssh_spec) redact(**pane->ssh_spec);
}

// The wire carries connection secrets in clear; what we print does not.
control::ControlEvent without_secrets(control::ControlEvent event) {
  namespace delta = orvane_core::core::machine::delta;
  // Only these two layout delta kinds carry pane records with SSH specs, and every other event
  // comes back unchanged. The event is taken by value, so the caller's event is not modified.
  if (auto* layout = std::get_if<control::ControlEvent::Layout>(&event.ev)) {
    if (auto* restructured = std::get_if<delta::TabRestructured>(&layout->delta.change)) redact(restructured->pane);
    if (auto* facts = std::get_if<delta::PaneFacts>(&layout->delta.change)) {
      if (facts->pane.ssh_spec) redact(**facts->pane.ssh_spec);
    }
  }
  return event;
}

}  // namespace

// One Status request, shown as a two-column table. The JSON comes from
// control::server_status_value applied to the same reply, not from the table.
Result<Report> status(backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(auto status, backend::ask<control::ReplyOk::Status>(
                                     backend, control::ControlRequest{control::ControlRequest::Status{}}));
  const auto& s = status.value;
  std::string text = output::table(
      {"SERVER", ""}, {{"pid", std::to_string(s.pid)},
                       {"uptime", std::to_string(s.uptime_secs) + "s"},
                       {"panes", std::to_string(s.panes)},
                       {"dialect", "control v" + std::to_string(s.control_version) + ", protocol v" +
                                       std::to_string(s.protocol_version)},
                       {"build", s.build},
                       {"socket", s.socket}});
  return Report{std::move(text), control::server_status_value(s)};
}

Result<Report> machine_ls(backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(auto routes, backend::ask<control::ReplyOk::Routes>(
                                     backend, control::ControlRequest{control::ControlRequest::Routes{}}));
  // The local row is added here rather than taken from the routes reply, and it is always marked
  // connected. The JSON "machines" list holds only the routes.
  std::vector<std::vector<std::string>> rows{{"local", "local", "yes"}};
  for (const auto& link : routes.value) rows.push_back({link.key, link.kind, link.connected ? "yes" : "no"});
  Value value = Value::object();
  value.push("machines", control::route_infos_value(routes.value));
  return Report{output::table({"MACHINE", "KIND", "CONNECTED"}, rows), std::move(value)};
}

// Shared by connect and disconnect, so both fail with the same Unsupported error.
orvane_core::base::Error machine_links_refused() {
  return orvane_core::base::Error(
      ErrorKind::Unsupported,
      "managing machine links from the CLI is not implemented yet — use the GUI's connection manager for now");
}

std::vector<AgentHookHint> agent_hook_diagnostics(const orvane_core::core::machine::Machine& machine,
                                                  const std::vector<control::PaneAgentState>& states,
                                                  backend::Backend& backend) {
  std::vector<AgentHookHint> hints;
  // A hook agent is considered only when some live pane runs it and that pane has no entry in the
  // reported states.
  for (hooks::HookAgent agent : hooks::ALL_AGENTS) {
    bool qualifies = std::any_of(machine.panes.begin(), machine.panes.end(), [&](const auto& pane) {
      // A pane that reports its own state needs no hint.
      bool reports = std::any_of(states.begin(), states.end(), [&](const auto& s) { return s.pane_id == pane.id; });
      return pane.live && !reports && pane.agent && hook_agent_of(pane.agent->agent) == agent;
    });
    if (!qualifies) continue;
    // Code 0 adds a not-installed hint and code 2 adds an outdated one; any other code adds
    // nothing.
    switch (backend.agent_hooks_state(agent)) {
      case 0: hints.push_back({agent, false}); break;
      case 2: hints.push_back({agent, true}); break;
      default: break;
    }
  }
  return hints;
}

Result<Report> agents(backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(auto states, backend::ask<control::ReplyOk::AgentStates>(
                                     backend, control::ControlRequest{control::ControlRequest::AgentStates{}}));
  std::vector<AgentHookHint> hints;
  // Without the layout there is nothing to base hints on; the table stands.
  if (auto machine = fetch_machine(backend)) hints = agent_hook_diagnostics(*machine, states.value, backend);

  std::string text;
  // The table is shown unless there are hints and no states at all. In that case a one-line notice
  // replaces the empty table, so the hint sentences still follow some text.
  if (hints.empty() || !states.value.empty()) {
    text = output::agents_table(states.value);
  } else {
    text = "no agents reporting status\n";
  }
  // If the states fail to convert to JSON, the whole command fails, even though the text has
  // already been built.
  ORVANE_TRY_ASSIGN(Value list, json_of(states.value));
  Value value = Value::object();
  value.push("agents", std::move(list));
  if (!hints.empty()) {
    Value diagnostics = Value::array();
    for (const auto& hint : hints) {
      std::string display(hooks::display_name(hint.agent));
      // Each hint adds a sentence to the text and a matching entry to the JSON. The sentence uses
      // display_name, and the entry's "agent" field uses hooks::name.
      text += display + " is running, but its orvane agent-status hooks are " +
              (hint.outdated ? "outdated" : "not installed") + ". Open Settings → Agents to " +
              (hint.outdated ? "update" : "install") + " the hooks, then start a new " + display + " session.\n";
      Value entry = Value::object();
      entry.push("kind", Value::string("agent_status_hooks_unavailable"));
      entry.push("agent", Value::string(std::string(hooks::name(hint.agent))));
      entry.push("hooks_state", Value::string(hint.outdated ? "outdated" : "not_installed"));
      entry.push("action", Value::string(hint.outdated ? "update" : "install"));
      diagnostics.as_array().push_back(std::move(entry));
    }
    // The "diagnostics" key appears only when there is at least one hint.
    value.push("diagnostics", std::move(diagnostics));
  }
  return Report{std::move(text), std::move(value)};
}

// JSON output is the redacted event. Plain output has readable lines for exits, agent status,
// takeovers, layout changes and resyncs, and falls back to debug text for any other kind. For
// example, pane 7 exiting with code 2 prints "pane %7 exited with code 2", and without a code it
// prints "pane %7 exited".
std::string event_line(const control::ControlEvent& event, bool as_json) {
  if (as_json) return control::event_to_json(without_secrets(event));
  using E = control::ControlEvent;
  if (const auto* exited = event.get<E::PaneExited>()) {
    std::string line = "pane %" + std::to_string(exited->pane_id) + " exited";
    if (exited->code) line += " with code " + std::to_string(*exited->code);
    return line;
  }
  if (const auto* status = event.get<E::AgentStatus>()) {
    return "pane %" + std::to_string(status->pane_id) + " agent status: " + json::to_string(status->json);
  }
  if (const auto* preempted = event.get<E::Preempted>()) {
    return "workspace " + preempted->workspace + " taken over by " + preempted->by;
  }
  if (const auto* layout = event.get<E::Layout>()) {
    return "workspace " + layout->workspace + " layout: " + json::debug_text(layout->delta);
  }
  if (event.get<E::LayoutResync>() != nullptr) return "layout resync";
  return control::debug_text(event);
}

Result<Report> events(backend::real::RealBackend& backend, bool as_json) {
  // The control client is set up before subscribing, and its error ends the command before any
  // event is read.
  ORVANE_TRY(backend.control_client(true));
  // The callback returns an empty Status for every event, so it never stops the stream. Plain
  // lines pass through output::shown and JSON lines do not. The Report is empty because everything
  // has already been printed.
  ORVANE_TRY(backend.events([as_json](control::ControlEvent event) -> orvane_core::base::Status {
    // Written and flushed at once: a reader sees each event as it happens.
    stdio::line(as_json ? event_line(event, true) : output::shown(event_line(event, false)));
    return {};
  }));
  return Report{};
}

}  // namespace orvane::commands

namespace orvane::cli {
namespace {

// `status` and `server status` are one command.
constexpr auto show_status = [](const auto&, const commands::Inputs& in) {
  return commands::reported(commands::status(in.backend));
};

// machine connect and disconnect: refused, whatever the argument.
constexpr auto refuse_link = [](const auto&, const commands::Inputs&) -> orvane_core::base::Result<commands::Outcome> {
  return orvane_core::base::fail(commands::machine_links_refused());
};

}  // namespace

// agents reads no arguments; its run step passes only the backend.
constinit const Entry<command::Agents> command::Agents::entry{
    "agents", "Every agent on this machine: running, waiting for a reply, idle",
    [](const command::Agents&, const commands::Inputs& in) {
      return commands::reported(commands::agents(in.backend));
    }};

constinit const Entry<command::Events> command::Events::entry{
    "events", "Stream server events, one per line (NDJSON with --json)",
    [](const command::Events&, const commands::Inputs& in) {
      // events takes the real backend rather than the abstract one, and in.json chooses between
      // the JSON and plain line formats.
      return commands::reported(commands::events(in.real_backend, in.json));
    }};

constinit const Entry<command::Status> command::Status::entry{
    "status", "Server health at a glance (= orvane server status)", show_status};

constinit const Entry<server_cmd::Status> server_cmd::Status::entry{"status", "Version, uptime, panes, links",
                                                                    show_status};

constinit const GroupEntry command::Machine::entry{"machine",
                                                   "Machines: this one plus every remote the server has a link to"};

constinit const Entry<machine_cmd::Ls> machine_cmd::Ls::entry{
    "ls", "This machine and every linked remote", [](const machine_cmd::Ls&, const commands::Inputs& in) {
      return commands::reported(commands::machine_ls(in.backend));
    }};

// The required PROFILE is still declared and parsed, so usage errors come from the parser; the run
// step then ignores it and refuses.
constinit const Entry<machine_cmd::Connect> machine_cmd::Connect::entry{
    "connect", "Open a link to a machine from an SSH profile (not implemented yet)",
    [](parser::CommandSpec& c) { c.args.push_back(parser::required("profile", "PROFILE")); },
    [](const parser::Matches& m) { return machine_cmd::Connect{*m.text("profile")}; }, refuse_link};

// Its positional shares the id of the global machine option, which this one
// level therefore does not offer.
constinit const Entry<machine_cmd::Disconnect> machine_cmd::Disconnect::entry{
    "disconnect", "Drop the link; the remote server keeps running (not implemented yet)",
    [](parser::CommandSpec& c) { c.args.push_back(parser::required("machine", "MACHINE")); },
    [](const parser::Matches& m) { return machine_cmd::Disconnect{*m.text("machine")}; }, refuse_link};

}  // namespace orvane::cli
