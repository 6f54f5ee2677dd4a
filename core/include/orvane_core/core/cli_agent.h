/*
 * Declares the agent and status enumerations, each with a json_enum overload that maps enumerators
 * to JSON strings through unit_enum, and one per-session state record whose json_record lists its
 * fields. Each field in that record is marked or_default, and the member initialisers are the
 * default values it carries. The enumeration tables and the record description are constexpr, so
 * they are built at compile time.
 */
#pragma once
// The coding agents a pane may run, and the states the server reports for them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_core/base/record.h"

namespace orvane_core::core::cli_agent {

// Each JSON name is set by an entry in json_enum below and is spelled exactly like the enumerator,
// e.g. QoderCLI. A new enumerator gets its JSON name only from an entry added there.
enum class CLIAgent {
  Claude,
  Codex,
  Gemini,
  Aider,
  Amp,
  OpenCode,
  Copilot,
  Cursor,
  Goose,
  Droid,
  Pi,
  Auggie,
  Hermes,
  Vibe,
  Antigravity,
  Grok,
  Qwen,
  OhMyPi,
  Kimi,
  TraeCode,
  QoderCLI,
  Crush,
};

// The name shown to people ("Claude Code" for Claude).
std::string_view display_name(CLIAgent agent);

// The unnamed parameter only selects this overload for CLIAgent. The table holds 22 entries, one
// for each enumerator, under the type name "CLIAgent".
constexpr auto json_enum(CLIAgent) {
  using base::json::EnumEntry;
  using A = CLIAgent;
  return base::json::unit_enum<A>("CLIAgent", std::array{EnumEntry<A>{A::Claude, "Claude"},
                                                         EnumEntry<A>{A::Codex, "Codex"},
                                                         EnumEntry<A>{A::Gemini, "Gemini"},
                                                         EnumEntry<A>{A::Aider, "Aider"},
                                                         EnumEntry<A>{A::Amp, "Amp"},
                                                         EnumEntry<A>{A::OpenCode, "OpenCode"},
                                                         EnumEntry<A>{A::Copilot, "Copilot"},
                                                         EnumEntry<A>{A::Cursor, "Cursor"},
                                                         EnumEntry<A>{A::Goose, "Goose"},
                                                         EnumEntry<A>{A::Droid, "Droid"},
                                                         EnumEntry<A>{A::Pi, "Pi"},
                                                         EnumEntry<A>{A::Auggie, "Auggie"},
                                                         EnumEntry<A>{A::Hermes, "Hermes"},
                                                         EnumEntry<A>{A::Vibe, "Vibe"},
                                                         EnumEntry<A>{A::Antigravity, "Antigravity"},
                                                         EnumEntry<A>{A::Grok, "Grok"},
                                                         EnumEntry<A>{A::Qwen, "Qwen"},
                                                         EnumEntry<A>{A::OhMyPi, "OhMyPi"},
                                                         EnumEntry<A>{A::Kimi, "Kimi"},
                                                         EnumEntry<A>{A::TraeCode, "TraeCode"},
                                                         EnumEntry<A>{A::QoderCLI, "QoderCLI"},
                                                         EnumEntry<A>{A::Crush, "Crush"}});
}

enum class AgentStatus { Idle, Working, Waiting, Done };

// Each status entry carries two strings, a lower-case one and a capitalised one (e.g. "idle" and
// "Idle"), unlike the single name of each agent entry.
constexpr auto json_enum(AgentStatus) {
  using base::json::EnumEntry;
  using S = AgentStatus;
  return base::json::unit_enum<S>(
      "AgentStatus", std::array{EnumEntry<S>{S::Idle, "idle", "Idle"}, EnumEntry<S>{S::Working, "working", "Working"},
                                EnumEntry<S>{S::Waiting, "waiting", "Waiting"}, EnumEntry<S>{S::Done, "done", "Done"}});
}

struct AgentSessionState {
  AgentStatus status = AgentStatus::Idle;
  std::optional<std::string> message;
  std::optional<std::string> session_id;
  // Being optional, an absent argument list stays distinct from an empty one.
  std::optional<std::vector<std::string>> launch_argv;
  bool rich = false;
  std::optional<std::filesystem::path> cwd;
  std::uint64_t activity = 0;

  // The JSON keys are the member names unchanged, so renaming a member here does not change the
  // wire form, but renaming a key does.
  static constexpr auto json_record() {
    using base::json::field;
    using S = AgentSessionState;
    return base::json::record<S>(
        "AgentSessionState", field("status", &S::status).or_default(), field("message", &S::message).or_default(),
        field("session_id", &S::session_id).or_default(), field("launch_argv", &S::launch_argv).or_default(),
        field("rich", &S::rich).or_default(), field("cwd", &S::cwd).or_default(),
        field("activity", &S::activity).or_default());
  }
};

}  // namespace orvane_core::core::cli_agent
