#include "orvane_core/core/agent_hooks.h"

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "orvane_core/base/json.h"
#include "orvane_core/base/json_pretty.h"
#include "orvane_core/base/json_write.h"
#include "orvane_core/base/path.h"
#include "orvane_core/base/unicode.h"
#include "orvane_core/host/host.h"

namespace orvane_core::core::agent_hooks {

namespace {

namespace json = base::json;
using std::filesystem::path;

struct AgentInfo {
  std::string_view name;
  std::string_view display;
};

constexpr std::array<AgentInfo, 15> AGENTS = {{
    {"claude", "Claude Code"},
    {"codex", "Codex"},
    {"traecli", "TraeCode"},
    {"copilot", "Copilot CLI"},
    {"opencode", "OpenCode"},
    {"pi", "Pi"},
    {"grok", "Grok Build"},
    {"omp", "Oh My Pi"},
    {"gemini", "Gemini"},
    {"droid", "Droid"},
    {"qwen", "Qwen Code"},
    {"goose", "Goose"},
    {"kimi", "Kimi Code"},
    {"qodercli", "Qoder CLI"},
    {"crush", "Crush"},
}};

// An agent's own event name and the event word passed to agent-hook.
struct Pair {
  std::string_view agent_event;
  std::string_view word;
};

constexpr Pair CLAUDE_PAIRS[] = {{"SessionStart", "session-start"},
                                 {"UserPromptSubmit", "prompt-submit"},
                                 {"Notification", "notification"},
                                 {"PostToolUse", "tool-complete"},
                                 {"Stop", "stop"},
                                 {"SessionEnd", "session-end"}};
constexpr Pair CODEX_PAIRS[] = {
    {"SessionStart", "session-start"}, {"UserPromptSubmit", "prompt-submit"}, {"Stop", "stop"}};
constexpr Pair TRAE_PAIRS[] = {{"SessionStart", "session-start"},
                               {"UserPromptSubmit", "prompt-submit"},
                               {"PermissionRequest", "permission-request"},
                               {"PostToolUse", "tool-complete"},
                               {"Stop", "stop"},
                               {"SessionEnd", "session-end"}};
constexpr Pair GEMINI_PAIRS[] = {
    {"SessionStart", "session-start"}, {"BeforeAgent", "prompt-submit"}, {"Notification", "notification"},
    {"AfterTool", "tool-complete"},    {"AfterAgent", "stop"},           {"SessionEnd", "session-end"}};
constexpr Pair QODER_PAIRS[] = {{"SessionStart", "session-start"},
                                {"UserPromptSubmit", "prompt-submit"},
                                {"PermissionRequest", "permission-request"},
                                {"Elicitation", "question-asked"},
                                {"PostToolUse", "tool-complete"},
                                {"Stop", "stop"},
                                {"StopFailure", "stop"},
                                {"SessionEnd", "session-end"}};
constexpr Pair CRUSH_PAIRS[] = {{"PreToolUse", "tool-complete"}};
constexpr Pair KIMI_PAIRS[] = {{"SessionStart", "session-start"},
                               {"UserPromptSubmit", "prompt-submit"},
                               {"PermissionRequest", "permission-request"},
                               {"PostToolUse", "tool-complete"},
                               {"Stop", "stop"},
                               {"Interrupt", "stop"},
                               {"StopFailure", "stop"},
                               {"SessionEnd", "session-end"}};
constexpr Pair GROK_PAIRS[] = {{"SessionStart", "session-start"},
                               {"UserPromptSubmit", "prompt-submit"},
                               {"Notification", "notification"},
                               {"PostToolUse", "tool-complete"},
                               {"Stop", "stop"},
                               {"SessionEnd", "session-end"}};
constexpr std::string_view GROK_MATCHED_EVENT = "Notification";
constexpr std::string_view GROK_MATCHER = "elicitation_dialog";
constexpr Pair GOOSE_PAIRS[] = {{"SessionStart", "session-start"},
                                {"UserPromptSubmit", "prompt-submit"},
                                {"PostToolUse", "tool-complete"},
                                {"Stop", "stop"},
                                {"SessionEnd", "session-end"}};

struct Pairs {
  const Pair* rows;
  std::size_t count;
  const Pair* begin() const { return rows; }
  const Pair* end() const { return rows + count; }
};
template <std::size_t N>
constexpr Pairs pairs(const Pair (&rows)[N]) {
  return {rows, N};
}

// The settings-check agents' pair tables; none for the others.
std::optional<Pairs> settings_pairs(HookAgent agent) {
  switch (agent) {
    case HookAgent::Claude:
    case HookAgent::Droid: return pairs(CLAUDE_PAIRS);
    case HookAgent::Codex: return pairs(CODEX_PAIRS);
    case HookAgent::TraeCli:
    case HookAgent::Qwen: return pairs(TRAE_PAIRS);
    case HookAgent::Gemini: return pairs(GEMINI_PAIRS);
    case HookAgent::QoderCli: return pairs(QODER_PAIRS);
    case HookAgent::Crush: return pairs(CRUSH_PAIRS);
    default: return std::nullopt;
  }
}

std::string marker(HookAgent agent) { return "agent-hook " + std::string(name(agent)); }

// The executable as JSON string literal, quotes included.
std::string json_literal(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

json::Value object(std::initializer_list<std::pair<const char*, json::Value>> members) {
  json::Value out = json::Value::object();
  for (const auto& [key, value] : members) out.push(key, value);
  return out;
}

json::Value array_of(json::Value element) {
  json::Value out = json::Value::array();
  out.as_array().push_back(std::move(element));
  return out;
}

json::Value text(std::string_view s) { return json::Value::string(std::string(s)); }

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Set and not empty.
const std::optional<std::string>& given(const std::optional<std::string>& value) {
  static const std::optional<std::string> none;
  return value && !value->empty() ? value : none;
}

constexpr std::string_view OPENCODE_PLUGIN =
    R"TPL(// orvane agent-hook opencode bridge — generated by orvane, do not edit.
// Bridges OpenCode plugin events onto `orvane agent-hook opencode <event>`,
// which is inert outside orvane (gated on the orvane env var).
export const OrvanePresence = async ({ $ }) => {
  if (!process.env["orvane"]) return {}
  const cmd = %%CMD%%
  let sessionId = ""
  let announced = ""
  // A subagent runs in a child session on the *same* event stream, and its
  // status events are indistinguishable from the pane's own — only
  // `session.created`/`session.updated` name a parent. Remember the children,
  // so a task tool cannot hand the pane the wrong session to resume, nor call
  // the pane done when only the subagent is.
  const children = new Set()
  const emit = (event) => {
    // Every event carries the session id (`properties.sessionID`), so a pane
    // that restarts can resume the same session with `opencode --session`.
    const payload = sessionId ? new Response(JSON.stringify({ session_id: sessionId })) : undefined
    const proc = payload ? $`sh -c ${cmd + event} < ${payload}` : $`sh -c ${cmd + event}`
    return proc.quiet().nothrow()
  }
  // The session id is only known once opencode creates the session (the
  // `session.created` event); the session-start report rides on the first
  // event that names one, so a restored pane can reattach to it.
  const capture = async (id) => {
    if (id && !children.has(id)) sessionId = id
    if (sessionId && sessionId !== announced) {
      announced = sessionId
      await emit("session-start")
    }
  }
  const ACTION = {
    "session.status.busy": "prompt-submit",
    "session.status.idle": "stop",
    "session.idle": "stop",
    "permission.replied": "prompt-submit",
  }

  return {
    dispose: async () => {
      await emit("session-end")
    },
    "tool.execute.before": async (input) => {
      await capture(input?.sessionID)
      await emit("prompt-submit")
    },
    "permission.ask": async (input) => {
      await capture(input?.sessionID)
      await emit("permission-request")
    },
    event: async ({ event }) => {
      const properties = event.properties ?? {}
      const info = properties.info
      if (info?.id && info.parentID) children.add(info.id)
      if (properties.sessionID && children.has(properties.sessionID)) return
      await capture(properties.sessionID)
      const key = event.type === "session.status" ? `session.status.${properties.status?.type}` : event.type
      const action = ACTION[key]
      if (action) await emit(action)
    },
  }
}
)TPL";

constexpr std::string_view PI_EXTENSION =
    R"TPL(/* orvane agent-hook %%AGENT%% bridge — generated by orvane, do not edit. */
import type { ExtensionAPI } from "%%MODULE%%";
import { spawnSync } from "node:child_process";

const EXE = %%EXE%%;

/** The slice of Pi's handler context we read — structural, so this bridge does
 *  not depend on the context type staying exported. */
type SessionCtx = { sessionManager?: { getSessionId?(): string | undefined } };

function emit(event: string, ctx?: SessionCtx): void {
  try {
    let payload = "";
    try {
      const id = ctx?.sessionManager?.getSessionId?.();
      if (id) payload = JSON.stringify({ session_id: id });
    } catch {}
    const args = ["agent-hook", "%%AGENT%%", event];
    // Nothing to send → leave stdin closed rather than handing the emitter a
    // pipe it has to read to EOF.
    if (payload) {
      spawnSync(EXE, args, { input: payload, stdio: ["pipe", "ignore", "ignore"] });
    } else {
      spawnSync(EXE, args, { stdio: ["ignore", "ignore", "ignore"] });
    }
  } catch {}
}

export default function (pi: ExtensionAPI) {
  if (!process.env["orvane"]) return;
  // Extension load = the agent is running in this pane. No context here yet,
  // so the id rides on session_start instead.
  emit("session-start");
  // What the pane showed before a UI prompt put it on "waiting", so closing
  // the prompt can put it back.
  let turn = "session-start";
  pi.on("agent_start", (_event, ctx) => emit((turn = "prompt-submit"), ctx));
  pi.on("agent_end", (_event, ctx) => emit((turn = "stop"), ctx));
  pi.on("session_shutdown", (_event, ctx) => emit("session-end", ctx));
  // Last, and guarded: the three above already worked, so a Pi build that
  // rejects this event name must not take them — or the whole extension —
  // down with it.
  try {
    pi.on("session_start", (_event, ctx) => emit("session-start", ctx));
  } catch {}
  // Pi-only: Oh My Pi may not expose the UI-prompt hooks, so each one is
  // guarded on its own — a fork that rejects the event name must not take the
  // rest of the bridge down with it. Without these the pane never reports
  // "waiting for you" while a dialog is open, and the event vocabulary already
  // carries question-asked / permission-request for exactly that.
  try {
    pi.on("ui_prompt_start", (event, ctx) => {
      emit(event.kind === "confirm" ? "permission-request" : "question-asked", ctx);
    });
  } catch {}
  // The dialog closed: restore what it interrupted. Not a blanket
  // prompt-submit — Pi also prompts while idle (/model, a command's select),
  // and that would leave a finished pane reading "working" with no turn to
  // ever end it.
  try {
    pi.on("ui_prompt_end", (_event, ctx) => emit(turn, ctx));
  } catch {}
}
)TPL";

}  // namespace

std::string_view name(HookAgent agent) { return AGENTS[static_cast<std::size_t>(agent)].name; }
std::string_view display_name(HookAgent agent) { return AGENTS[static_cast<std::size_t>(agent)].display; }

HookEnv HookEnv::from_process() {
  HookEnv env;
  env.home = env_var("HOME");
  env.claude_config_dir = env_var("CLAUDE_CONFIG_DIR");
  env.traecli_home = env_var("TRAECLI_HOME");
  env.trae_home = env_var("TRAE_HOME");
  env.kimi_code_home = env_var("KIMI_CODE_HOME");
  env.qoder_config_dir = env_var("QODER_CONFIG_DIR");
  env.crush_global_config = env_var("CRUSH_GLOBAL_CONFIG");
  env.xdg_config_home = env_var("XDG_CONFIG_HOME");
  return env;
}

std::optional<HookTarget> HookTarget::local_for_exe(const host::Host& host, path exe) {
  return local_for_exe(host, std::move(exe), HookEnv::from_process());
}

std::optional<HookTarget> HookTarget::local_for_exe(const host::Host& host, path exe, HookEnv env) {
  if (!env.home) return std::nullopt;
  HookTarget target;
  target.home = *env.home;
  target.exe = std::move(exe);
  target.host = &host;
  target.env = std::move(env);
  return target;
}

path HookTarget::xdg_config_dir() const {
  if (!host->id()) {
    if (const auto& xdg = given(env.xdg_config_home)) return path(*xdg);
  }
  return host->join(home, ".config");
}

path hook_file(const HookTarget& target, HookAgent agent) {
  const host::Host& host = *target.host;
  const bool local = !host.id();
  auto under = [&](path base, std::initializer_list<const char*> parts) {
    for (const char* part : parts) base = host.join(base, part);
    return base;
  };
  // An override is a path on this machine, used as it is given.
  auto override_of = [&](const std::optional<std::string>& value) -> std::optional<path> {
    if (!local || !given(value)) return std::nullopt;
    return path(*value);
  };
  switch (agent) {
    case HookAgent::Claude:
      if (auto dir = override_of(target.env.claude_config_dir)) return *dir / "settings.json";
      return under(target.home, {".claude", "settings.json"});
    case HookAgent::Codex: return under(target.home, {".codex", "hooks.json"});
    case HookAgent::TraeCli:
      if (auto dir = override_of(target.env.traecli_home)) return *dir / "hooks.json";
      if (auto dir = override_of(target.env.trae_home)) return *dir / "cli" / "hooks.json";
      return under(target.home, {".trae", "cli", "hooks.json"});
    case HookAgent::Copilot: return under(target.home, {".copilot", "hooks", "orvane.json"});
    case HookAgent::OpenCode: return under(target.xdg_config_dir(), {"opencode", "plugins", "orvane.js"});
    case HookAgent::Pi: return under(target.home, {".pi", "agent", "extensions", "orvane", "index.ts"});
    case HookAgent::Grok: return under(target.home, {".grok", "hooks", "orvane.json"});
    case HookAgent::Omp: return under(target.home, {".omp", "agent", "extensions", "orvane", "index.ts"});
    case HookAgent::Gemini: return under(target.home, {".gemini", "settings.json"});
    case HookAgent::Droid: return under(target.home, {".factory", "settings.json"});
    case HookAgent::Qwen: return under(target.home, {".qwen", "settings.json"});
    case HookAgent::Goose: return under(target.home, {".agents", "plugins", "orvane", "hooks", "hooks.json"});
    case HookAgent::Kimi:
      if (auto dir = override_of(target.env.kimi_code_home)) return *dir / "config.toml";
      return under(target.home, {".kimi-code", "config.toml"});
    case HookAgent::QoderCli:
      if (auto dir = override_of(target.env.qoder_config_dir)) return *dir / "settings.json";
      return under(target.home, {".qoder", "settings.json"});
    case HookAgent::Crush:
      if (auto dir = override_of(target.env.crush_global_config)) return *dir / "crush.json";
      return under(target.xdg_config_dir(), {"crush", "crush.json"});
  }
  return {};
}

std::string command_text(const path& exe, std::string_view agent, std::string_view event) {
  std::string out = "\"";
  out += base::display_path(exe);
  out += "\" agent-hook ";
  out += agent;
  out += ' ';
  out += event;
  return out;
}

std::string copilot_hooks_json(const path& exe) {
  struct Row {
    const char* key;
    std::string_view word;
    std::uint64_t timeout;
  };
  constexpr Row rows[] = {{"sessionStart", "session-start", 5},
                          {"userPromptSubmitted", "prompt-submit", 5},
                          {"agentStop", "stop", 10},
                          {"sessionEnd", "session-end", 5},
                          {"notification", "notification", 5}};
  json::Value hooks = json::Value::object();
  for (const Row& row : rows) {
    hooks.push(row.key, array_of(object({{"type", text("command")},
                                         {"bash", text(command_text(exe, "copilot", row.word))},
                                         {"timeoutSec", json::Value::u64(row.timeout)}})));
  }
  return json::to_pretty_string(object({{"version", json::Value::u64(1)}, {"hooks", std::move(hooks)}}));
}

std::string grok_hooks_json(const path& exe) {
  json::Value hooks = json::Value::object();
  for (const Pair& row : GROK_PAIRS) {
    json::Value entry = object({{"hooks", array_of(object({{"type", text("command")},
                                                           {"command", text(command_text(exe, "grok", row.word))},
                                                           {"timeout", json::Value::u64(10)}}))}});
    if (row.agent_event == GROK_MATCHED_EVENT) entry.push("matcher", text(GROK_MATCHER));
    hooks.push(std::string(row.agent_event), array_of(std::move(entry)));
  }
  return json::to_pretty_string(object({{"hooks", std::move(hooks)}}));
}

std::string goose_hooks_json(const path& exe) {
  json::Value hooks = json::Value::object();
  for (const Pair& row : GOOSE_PAIRS) {
    hooks.push(
        std::string(row.agent_event),
        array_of(object({{"hooks", array_of(object({{"type", text("command")},
                                                    {"command", text(command_text(exe, "goose", row.word))}}))}})));
  }
  return json::to_pretty_string(object({{"hooks", std::move(hooks)}}));
}

std::string opencode_plugin(const path& exe) {
  std::string command(base::unicode::trim_end(command_text(exe, "opencode", "")));
  command += ' ';
  return replace_all(std::string(OPENCODE_PLUGIN), "%%CMD%%", json_literal(command));
}

std::string pi_extension(const path& exe, HookAgent agent) {
  std::string out = replace_all(std::string(PI_EXTENSION), "%%AGENT%%", name(agent));
  out = replace_all(std::move(out), "%%MODULE%%",
                    agent == HookAgent::Omp ? "@oh-my-pi/pi-coding-agent" : "@quillfern/pi-coding-agent");
  return replace_all(std::move(out), "%%EXE%%", json_literal(base::display_path(exe)));
}

HooksState settings_hooks_state(std::string_view content, HookAgent agent, const path& exe) {
  const std::optional<Pairs> rows = settings_pairs(agent);
  if (!rows) return HooksState::NotInstalled;
  auto parsed = json::parse(content);
  if (!parsed || parsed->type() != json::Type::Object) return HooksState::NotInstalled;
  const std::string mark = marker(agent);
  auto marked = [&](const json::Value& element) -> std::optional<std::string_view> {
    const json::Value* command = element.find("command");
    if (command && command->type() == json::Type::String && command->as_string().find(mark) != std::string::npos) {
      return command->as_string();
    }
    return std::nullopt;
  };

  bool found = false;
  bool all_current = true;
  for (const Pair& row : *rows) {
    const json::Value* hooks = parsed->find("hooks");
    const json::Value* list = hooks && hooks->type() == json::Type::Object ? hooks->find(row.agent_event) : nullptr;
    if (!list || list->type() != json::Type::Array || list->as_array().empty()) {
      all_current = false;
      continue;
    }
    // The first marked command under the event counts, flat or nested.
    std::optional<std::string_view> command;
    for (const json::Value& element : list->as_array()) {
      if (element.type() != json::Type::Object) continue;
      if ((command = marked(element))) break;
      const json::Value* nested = element.find("hooks");
      if (!nested || nested->type() != json::Type::Array) continue;
      for (const json::Value& inner : nested->as_array()) {
        if (inner.type() == json::Type::Object && (command = marked(inner))) break;
      }
      if (command) break;
    }
    if (!command) {
      all_current = false;
      continue;
    }
    found = true;
    if (*command != command_text(exe, name(agent), row.word)) all_current = false;
  }
  if (!found) return HooksState::NotInstalled;
  return all_current ? HooksState::Current : HooksState::Outdated;
}

HooksState toml_hooks_state(std::string_view content, const path& exe) {
  toml::parse_result parsed = toml::parse(content);
  if (!parsed) return HooksState::NotInstalled;
  const toml::array* hooks = parsed.table()["hooks"].as_array();
  const std::string mark = marker(HookAgent::Kimi);
  std::vector<const toml::table*> ours;
  if (hooks) {
    for (const toml::node& node : *hooks) {
      const toml::table* table = node.as_table();
      // Only [[hooks]] sections; an inline array of tables is not read.
      if (!table || table->is_inline()) continue;
      const std::optional<std::string_view> command = (*table)["command"].value<std::string_view>();
      if (command && command->find(mark) != std::string_view::npos) ours.push_back(table);
    }
  }
  if (ours.empty()) return HooksState::NotInstalled;
  if (ours.size() != std::size(KIMI_PAIRS)) return HooksState::Outdated;
  for (const Pair& row : KIMI_PAIRS) {
    const std::string expected = command_text(exe, "kimi", row.word);
    bool present = false;
    for (const toml::table* table : ours) {
      const auto event = (*table)["event"].value<std::string_view>();
      const auto command = (*table)["command"].value<std::string_view>();
      if (event && command && *event == row.agent_event && *command == expected) {
        present = true;
        break;
      }
    }
    if (!present) return HooksState::Outdated;
  }
  return HooksState::Current;
}

HooksState hooks_state(const HookTarget& target, HookAgent agent) {
  auto content = target.host->read_file(hook_file(target, agent), READ_LIMIT);
  if (!content || !base::unicode::is_valid_utf8(*content)) return HooksState::NotInstalled;
  std::optional<std::string> expected;
  switch (agent) {
    case HookAgent::Copilot: expected = copilot_hooks_json(target.exe); break;
    case HookAgent::Grok: expected = grok_hooks_json(target.exe); break;
    case HookAgent::Goose: expected = goose_hooks_json(target.exe); break;
    case HookAgent::OpenCode: expected = opencode_plugin(target.exe); break;
    case HookAgent::Pi:
    case HookAgent::Omp: expected = pi_extension(target.exe, agent); break;
    case HookAgent::Kimi: return toml_hooks_state(*content, target.exe);
    default: return settings_hooks_state(*content, agent, target.exe);
  }
  if (*content == *expected) return HooksState::Current;
  return content->find(marker(agent)) != std::string::npos ? HooksState::Outdated : HooksState::NotInstalled;
}

}  // namespace orvane_core::core::agent_hooks
