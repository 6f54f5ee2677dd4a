#pragma once
// Which interactive shells a machine offers for new panes, which one is the
// default, and how each is labelled in a picker.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_core/base/record.h"

namespace orvane_core::core::config {
struct Config;
}

namespace orvane_core::core::shells {

struct DetectedShell {
  std::string label;
  std::string program;
  std::vector<std::string> args;
  // The arguments are the system's defaults for this shell, not the user's.
  bool args_are_orvane_defaults = true;
  bool user_authored = false;

  static bool defaults_by_default() { return true; }
  static constexpr auto json_record() {
    using base::json::field;
    using S = DetectedShell;
    return base::json::record<S>(
        "DetectedShell", field("label", &S::label), field("program", &S::program), field("args", &S::args),
        field("args_are_orvane_defaults", &S::args_are_orvane_defaults).or_else(defaults_by_default),
        field("user_authored", &S::user_authored).or_default());
  }
  friend bool operator==(const DetectedShell&, const DetectedShell&) = default;
};

struct ShellInventory {
  std::vector<DetectedShell> shells;
  // The label of the default shell, which may name no entry of the list.
  std::string default_name;

  static constexpr auto json_record() {
    using base::json::field;
    using S = ShellInventory;
    return base::json::record<S>("ShellInventory", field("shells", &S::shells),
                                 field("default_name", &S::default_name));
  }
  friend bool operator==(const ShellInventory&, const ShellInventory&) = default;
};

// What discovery reads of the machine, gathered once at the program's edge
// so the rules below can be exercised without touching the real system.
struct ShellSources {
  // The login shell of the user database, if it gave one.
  std::optional<std::string> database_shell;
  std::optional<std::string> shell_env;  // SHELL
  std::optional<std::string> path_env;   // PATH
  std::filesystem::path etc_shells = "/etc/shells";

  static ShellSources from_system();
};

// The calling user's shell in the user database (by the real user id).
std::optional<std::string> database_login_shell();

std::string login_shell(const ShellSources& sources);
std::string login_shell();

// For each well-known name, each absolute PATH directory: dir/name.
std::vector<std::string> path_shell_candidates(std::string_view path_env);
// The lines of /etc/shells that name a shell, trimmed.
std::vector<std::string> parse_etc_shells(std::string_view text);

std::vector<DetectedShell> detect_shells(const ShellSources& sources);
std::vector<DetectedShell> detect_shells();

std::string comparable_program_path(const std::string& program);
std::string basename(const std::string& program);

// The shells of the machine with the configured default and custom shells.
ShellInventory inventory(const config::Config& config, const ShellSources& sources);
ShellInventory inventory();

}  // namespace orvane_core::core::shells
