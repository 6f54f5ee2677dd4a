#pragma once
// Whether the status hooks that the desktop application would install for a
// coding agent right now are in that agent's hook file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane_core::host {
class Host;
}

namespace orvane_core::core::agent_hooks {

enum class HookAgent : std::uint8_t {
  Claude,
  Codex,
  TraeCli,
  Copilot,
  OpenCode,
  Pi,
  Grok,
  Omp,
  Gemini,
  Droid,
  Qwen,
  Goose,
  Kimi,
  QoderCli,
  Crush,
};

inline constexpr std::array<HookAgent, 15> ALL_AGENTS = {
    HookAgent::Claude, HookAgent::Codex, HookAgent::TraeCli, HookAgent::Copilot,  HookAgent::OpenCode,
    HookAgent::Pi,     HookAgent::Grok,  HookAgent::Omp,     HookAgent::Gemini,   HookAgent::Droid,
    HookAgent::Qwen,   HookAgent::Goose, HookAgent::Kimi,    HookAgent::QoderCli, HookAgent::Crush};

// The word used in commands and markers.
std::string_view name(HookAgent agent);
// What people are shown.
std::string_view display_name(HookAgent agent);

enum class HooksState : std::uint8_t { NotInstalled = 0, Current = 1, Outdated = 2 };

// The variables that move hook files, read once at the program's edge.
struct HookEnv {
  std::optional<std::string> home;                 // HOME
  std::optional<std::string> claude_config_dir;    // CLAUDE_CONFIG_DIR
  std::optional<std::string> traecli_home;         // TRAECLI_HOME
  std::optional<std::string> trae_home;            // TRAE_HOME
  std::optional<std::string> kimi_code_home;       // KIMI_CODE_HOME
  std::optional<std::string> qoder_config_dir;     // QODER_CONFIG_DIR
  std::optional<std::string> crush_global_config;  // CRUSH_GLOBAL_CONFIG
  std::optional<std::string> xdg_config_home;      // XDG_CONFIG_HOME
  static HookEnv from_process();
};

// Hook files read with more than this are taken as not ours.
inline constexpr std::uint64_t READ_LIMIT = 4u << 20;

struct HookTarget {
  std::filesystem::path home;
  // The executable the hooks run (the desktop application's).
  std::filesystem::path exe;
  // Borrowed: files are read and paths joined through it.
  const host::Host* host = nullptr;
  // Overrides of the hook locations; consulted only on the local host.
  HookEnv env;

  // Home is HOME of this process; none when HOME is unset.
  static std::optional<HookTarget> local_for_exe(const host::Host& host, std::filesystem::path exe);
  static std::optional<HookTarget> local_for_exe(const host::Host& host, std::filesystem::path exe, HookEnv env);

  // The configuration base: XDG_CONFIG_HOME on the local host, else ~/.config.
  std::filesystem::path xdg_config_dir() const;
};

// Where the agent's hooks live on the target's host.
std::filesystem::path hook_file(const HookTarget& target, HookAgent agent);

// Never fails: every problem reads as not installed or outdated.
HooksState hooks_state(const HookTarget& target, HookAgent agent);

// The command a hook runs: the executable in double quotes (not escaped),
// then "agent-hook", the agent's name and the event word.
std::string command_text(const std::filesystem::path& exe, std::string_view agent, std::string_view event);

// What the desktop application writes into the whole-file agents' files.
std::string copilot_hooks_json(const std::filesystem::path& exe);
std::string grok_hooks_json(const std::filesystem::path& exe);
std::string goose_hooks_json(const std::filesystem::path& exe);
std::string opencode_plugin(const std::filesystem::path& exe);
// Pi and Oh My Pi.
std::string pi_extension(const std::filesystem::path& exe, HookAgent agent);

// The checks on a file's text.
HooksState settings_hooks_state(std::string_view text, HookAgent agent, const std::filesystem::path& exe);
HooksState toml_hooks_state(std::string_view text, const std::filesystem::path& exe);

}  // namespace orvane_core::core::agent_hooks
