/*
 * Runs `orvane doctor`. It starts with a row for each of three environment variables, then
 * `check_server` adds the server's rows. Along the way it collects hook findings through the
 * `rows` and `findings` out-parameters. Those results become either a two-column table or a JSON
 * record made of InShell, ServerCheck and HookLists. An unreachable server still yields a report,
 * with exit status 1 and a warning. A request that fails after the server answered its hello fails
 * the whole command.
 */
#include "commands/doctor.h"

#include <string>

#include "commands/command.h"
#include "commands/json_of.h"
#include "output/output.h"

namespace orvane::commands {
namespace {

namespace control = orvane_core::daemon::control;
namespace hooks = orvane_core::core::agent_hooks;
namespace json = orvane_core::base::json;
using orvane_core::base::fail;

// The dialects this build speaks.
constexpr std::uint32_t CONTROL_VERSION = 9;
// The dialect row spells out v9 and v6 in its text, so these constants and that text must change
// together.
constexpr std::uint32_t PROTOCOL_VERSION = 6;

// Hook states as `agent_hooks_state` reports them; agents in HOOKS_UNKNOWN never reach the
// findings.
constexpr std::uint8_t NOT_INSTALLED = 0;
constexpr std::uint8_t CURRENT = 1;
constexpr std::uint8_t OUTDATED = 2;

// For example a value "abc" gives "set (abc)", and an absent one gives "missing".
std::string env_result(const std::optional<std::string>& value) { return value ? "set (" + *value + ")" : "missing"; }

// Names in findings order, joined by ", ", for example "A, B"; the result is empty when none has
// the state, which hooks_summary reads as none.
std::string display_names(const std::vector<HookFinding>& findings, std::uint8_t state) {
  std::string out;
  for (const auto& [agent, found] : findings) {
    if (found != state) continue;
    if (!out.empty()) out += ", ";
    out += hooks::display_name(agent);
  }
  return out;
}

std::size_t count(const std::vector<HookFinding>& findings, std::uint8_t state) {
  std::size_t n = 0;
  for (const auto& finding : findings) n += finding.second == state ? 1 : 0;
  return n;
}

// What the server said, for both forms of the report; for JSON, all but
// `reachable` are left out when it could not be reached.
struct ServerCheck {
  bool reachable = false;
  std::optional<bool> dialect_ok;
  std::optional<std::string> build;
  std::optional<control::ServerStatus> status;
  std::optional<std::vector<control::RouteInfo>> routes;

  static constexpr auto json_record() {
    using json::field;
    using S = ServerCheck;
    return json::record<S>("ServerCheck", field("reachable", &S::reachable),
                           field("dialect_ok", &S::dialect_ok).skip_none(), field("build", &S::build).skip_none(),
                           field("status", &S::status).skip_none(), field("routes", &S::routes).skip_none());
  }
};

// Which of the shell's variables are set.
struct InShell {
  bool config_dir = false;
  bool workspace = false;
  bool pane = false;

  static constexpr auto json_record() {
    using json::field;
    return json::record<InShell>("InShell", field("config_dir", &InShell::config_dir),
                                 field("workspace", &InShell::workspace), field("pane", &InShell::pane));
  }
};

struct DoctorJson {
  InShell context;
  ServerCheck server;
  HookLists hooks;

  static constexpr auto json_record() {
    using json::field;
    return json::record<DoctorJson>("DoctorJson", field("context", &DoctorJson::context),
                                    field("server", &DoctorJson::server), field("hooks", &DoctorJson::hooks));
  }
};

// The server's part of the report; the row texts go to `rows`.
Result<ServerCheck> check_server(backend::Backend& backend, std::vector<std::pair<std::string, std::string>>& rows,
                                 std::vector<HookFinding>& findings) {
  ServerCheck server;
  auto hello = backend.hello();
  // Unreachable: only `reachable` (false) is set, and no status, routes or hooks rows are added,
  // so `findings` stays empty.
  if (!hello) {
    rows.push_back({"server", "unreachable — " + hello.error().to_string()});
    return server;
  }
  server.reachable = true;
  // Both versions must equal this build's exactly; a newer server counts as a mismatch too.
  server.dialect_ok = hello->control_version == CONTROL_VERSION && hello->protocol_version == PROTOCOL_VERSION;
  server.build = std::move(hello->build);
  rows.push_back({"server", "ok (build " + *server.build + ")"});
  rows.push_back({"dialect", *server.dialect_ok ? "ok (control v9, protocol v6)"
                                                : "MISMATCH (server speaks control v" +
                                                      std::to_string(hello->control_version) + " protocol v" +
                                                      std::to_string(hello->protocol_version) + ", this build v9/v6)"});

  // Once hello succeeded, a failed Status or Routes request is an error for the whole command, not
  // a row.
  ORVANE_TRY_ASSIGN(auto status, backend::ask<control::ReplyOk::Status>(backend, control::ControlRequest::Status{}));
  server.status = std::move(status.value);
  rows.push_back({"status", "pid " + std::to_string(server.status->pid) + ", up " +
                                std::to_string(server.status->uptime_secs) + "s, " +
                                std::to_string(server.status->panes) + " panes"});

  ORVANE_TRY_ASSIGN(auto routes, backend::ask<control::ReplyOk::Routes>(backend, control::ControlRequest::Routes{}));
  server.routes = std::move(routes.value);
  std::size_t connected = 0;
  for (const auto& link : *server.routes) connected += link.connected ? 1 : 0;
  rows.push_back(
      {"machine links", std::to_string(server.routes->size()) + " known, " + std::to_string(connected) + " connected"});

  // Agents whose state is unknown are left out; if all are, the findings are empty and the summary
  // reads "unknown".
  for (hooks::HookAgent agent : hooks::ALL_AGENTS) {
    std::uint8_t state = backend.agent_hooks_state(agent);
    if (state != backend::HOOKS_UNKNOWN) findings.emplace_back(agent, state);
  }
  rows.push_back({"agent hooks", hooks_summary(findings)});
  return server;
}

void doctor_text(output::Sink& out, const address::Context& context,
                 const std::vector<std::pair<std::string, std::string>>& rows) {
  out.table({"CHECK", "RESULT"}, [&](output::Rows& table) {
    for (const auto& [check, result] : rows) table.add({check, result});
  });
  // The hint is keyed on the pane and config-directory variables only; the workspace variable
  // alone does not silence it.
  if (!context.env_pane && !context.env_config_dir) {
    out.raw("\nnot inside a orvane shell — address commands need an explicit %pane/@tab/workspace\n");
  }
}

}  // namespace

// Example: A current, B outdated, C not installed gives "A up to date; B OUTDATED; 1 not installed
// (Settings → Agents)".
std::string hooks_summary(const std::vector<HookFinding>& findings) {
  if (findings.empty()) return "unknown — hooks are a local install, and this check could not read them";
  std::string current = display_names(findings, CURRENT);
  std::string text = current.empty() ? "none up to date" : current + " up to date";
  std::string outdated = display_names(findings, OUTDATED);
  if (!outdated.empty()) text += "; " + outdated + " OUTDATED";
  // Whatever is neither current nor outdated counts as not installed.
  std::size_t missing = findings.size() - count(findings, CURRENT) - count(findings, OUTDATED);
  if (missing > 0) text += "; " + std::to_string(missing) + " not installed";
  // The settings hint appears when something is outdated or nothing is current.
  if (!outdated.empty() || current.empty()) text += " (Settings → Agents)";
  return text;
}

// Uses command-line names rather than display names; states other than these three are left out of
// every list.
HookLists hooks_json(const std::vector<HookFinding>& findings) {
  HookLists lists;
  for (const auto& [agent, found] : findings) {
    switch (found) {
      case CURRENT: lists.installed.push_back(hooks::name(agent)); break;
      case OUTDATED: lists.outdated.push_back(hooks::name(agent)); break;
      case NOT_INSTALLED: lists.not_installed.push_back(hooks::name(agent)); break;
      default: break;
    }
  }
  return lists;
}

Result<Outcome> doctor(const address::Context& context, backend::Backend& backend, stdio::Warnings& warnings,
                       Shown shown) {
  // The environment rows come first, so the table lists them before the server's.
  std::vector<std::pair<std::string, std::string>> rows = {
      {"orvane_CONFIG_DIR", env_result(context.env_config_dir)},
      {"orvane_WS", env_result(context.env_ws)},
      {"orvane_PANE", env_result(context.env_pane)},
  };
  std::vector<HookFinding> findings;
  ORVANE_TRY_ASSIGN(ServerCheck server, check_server(backend, rows, findings));
  // Saved before `server` is moved into the JSON record below.
  const bool reachable = server.reachable;
  Report report;
  if (shown == Shown::Json) {
    const InShell in_shell{context.env_config_dir.has_value(), context.env_ws.has_value(),
                           context.env_pane.has_value()};
    ORVANE_TRY_ASSIGN(report,
                      json_report(DoctorJson{in_shell, std::move(server), hooks_json(findings)}, BadText::Null));
  } else {
    ORVANE_TRY_ASSIGN(report.text, output::render([&](output::Sink& out) { doctor_text(out, context, rows); }));
  }
  if (!reachable) {
    // Said even when the report itself is not printed.
    warnings.warn("doctor: the server is unreachable");
    // The report is still returned, with status 1.
    return Outcome::exit(std::move(report), 1);
  }
  return Outcome::of(std::move(report));
}

}  // namespace orvane::commands

namespace orvane::cli {

constinit const Entry<command::Doctor> command::Doctor::entry{
    "doctor", "Check this install: socket, dialect, config, versions, agent hooks, links, context",
    [](const command::Doctor&, const commands::Inputs& in) {
      return commands::doctor(in.context, in.backend, in.warnings, in.shown());
    }};

}  // namespace orvane::cli
