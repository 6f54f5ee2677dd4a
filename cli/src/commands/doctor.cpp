#include "commands/doctor.h"

#include <string>

#include "commands/command.h"
#include "orvane_core/daemon/control_records.h"
#include "output/output.h"

namespace orvane::commands {
namespace {

namespace control = orvane_core::daemon::control;
namespace hooks = orvane_core::core::agent_hooks;
using orvane_core::base::fail;
using orvane_core::base::json::Value;

// The dialects this build speaks.
constexpr std::uint32_t CONTROL_VERSION = 9;
constexpr std::uint32_t PROTOCOL_VERSION = 6;

constexpr std::uint8_t NOT_INSTALLED = 0;
constexpr std::uint8_t CURRENT = 1;
constexpr std::uint8_t OUTDATED = 2;

std::string env_result(const std::optional<std::string>& value) { return value ? "set (" + *value + ")" : "missing"; }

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

// The server's part of the report; the row texts go to `rows`.
Result<Value> check_server(backend::Backend& backend, std::vector<std::vector<std::string>>& rows,
                           std::vector<HookFinding>& findings) {
  auto hello = backend.hello();
  if (!hello) {
    rows.push_back({"server", "unreachable — " + hello.error().to_string()});
    Value server = Value::object();
    server.push("reachable", Value::boolean(false));
    return server;
  }
  const bool dialect_ok = hello->control_version == CONTROL_VERSION && hello->protocol_version == PROTOCOL_VERSION;
  rows.push_back({"server", "ok (build " + hello->build + ")"});
  rows.push_back({"dialect", dialect_ok ? "ok (control v9, protocol v6)"
                                        : "MISMATCH (server speaks control v" + std::to_string(hello->control_version) +
                                              " protocol v" + std::to_string(hello->protocol_version) +
                                              ", this build v9/v6)"});

  ORVANE_TRY_ASSIGN(auto status, backend::ask<control::ReplyOk::Status>(backend, control::ControlRequest::Status{}));
  rows.push_back({"status", "pid " + std::to_string(status.value.pid) + ", up " +
                                std::to_string(status.value.uptime_secs) + "s, " + std::to_string(status.value.panes) +
                                " panes"});

  ORVANE_TRY_ASSIGN(auto routes, backend::ask<control::ReplyOk::Routes>(backend, control::ControlRequest::Routes{}));
  std::size_t connected = 0;
  for (const auto& link : routes.value) connected += link.connected ? 1 : 0;
  rows.push_back(
      {"machine links", std::to_string(routes.value.size()) + " known, " + std::to_string(connected) + " connected"});

  for (hooks::HookAgent agent : hooks::ALL_AGENTS) {
    std::uint8_t state = backend.agent_hooks_state(agent);
    if (state != backend::HOOKS_UNKNOWN) findings.emplace_back(agent, state);
  }
  rows.push_back({"agent hooks", hooks_summary(findings)});

  Value server = Value::object();
  server.push("reachable", Value::boolean(true));
  server.push("dialect_ok", Value::boolean(dialect_ok));
  server.push("build", Value::string(hello->build));
  server.push("status", control::server_status_value(status.value));
  server.push("routes", control::route_infos_value(routes.value));
  return server;
}

}  // namespace

std::string hooks_summary(const std::vector<HookFinding>& findings) {
  if (findings.empty()) return "unknown — hooks are a local install, and this check could not read them";
  std::string current = display_names(findings, CURRENT);
  std::string text = current.empty() ? "none up to date" : current + " up to date";
  std::string outdated = display_names(findings, OUTDATED);
  if (!outdated.empty()) text += "; " + outdated + " OUTDATED";
  // Whatever is neither current nor outdated counts as not installed.
  std::size_t missing = findings.size() - count(findings, CURRENT) - count(findings, OUTDATED);
  if (missing > 0) text += "; " + std::to_string(missing) + " not installed";
  if (!outdated.empty() || current.empty()) text += " (Settings → Agents)";
  return text;
}

Value hooks_json(const std::vector<HookFinding>& findings) {
  auto names = [&](std::uint8_t state) {
    Value list = Value::array();
    for (const auto& [agent, found] : findings) {
      if (found == state) list.as_array().push_back(Value::string(std::string(hooks::name(agent))));
    }
    return list;
  };
  Value value = Value::object();
  value.push("installed", names(CURRENT));
  value.push("outdated", names(OUTDATED));
  value.push("not_installed", names(NOT_INSTALLED));
  return value;
}

Result<Outcome> doctor(const address::Context& context, backend::Backend& backend, stdio::Warnings& warnings) {
  std::vector<std::vector<std::string>> rows = {
      {"orvane_CONFIG_DIR", env_result(context.env_config_dir)},
      {"orvane_WS", env_result(context.env_ws)},
      {"orvane_PANE", env_result(context.env_pane)},
  };
  std::vector<HookFinding> findings;
  ORVANE_TRY_ASSIGN(Value server, check_server(backend, rows, findings));
  const bool reachable = server.find("reachable")->as_bool();

  std::string text = output::table({"CHECK", "RESULT"}, rows);
  if (!context.env_pane && !context.env_config_dir) {
    text += "\nnot inside a orvane shell — address commands need an explicit %pane/@tab/workspace\n";
  }
  Value in_shell = Value::object();
  in_shell.push("config_dir", Value::boolean(context.env_config_dir.has_value()));
  in_shell.push("workspace", Value::boolean(context.env_ws.has_value()));
  in_shell.push("pane", Value::boolean(context.env_pane.has_value()));
  Value value = Value::object();
  value.push("context", std::move(in_shell));
  value.push("server", std::move(server));
  value.push("hooks", hooks_json(findings));

  Report report{std::move(text), std::move(value)};
  if (!reachable) {
    // Said even when the report itself is not printed.
    warnings.warn("doctor: the server is unreachable");
    return Outcome::exit(std::move(report), 1);
  }
  return Outcome::of(std::move(report));
}

}  // namespace orvane::commands

namespace orvane::cli {

constinit const Entry<command::Doctor> command::Doctor::entry{
    "doctor", "Check this install: socket, dialect, config, versions, agent hooks, links, context",
    [](const command::Doctor&, const commands::Inputs& in) {
      return commands::doctor(in.context, in.backend, in.warnings);
    }};

}  // namespace orvane::cli
