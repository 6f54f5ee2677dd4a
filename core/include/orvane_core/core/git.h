#pragma once
// Running git for the host's git operations: never interactive, the
// repository chosen only by the working directory, and output lines cut at a
// fixed cap.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/host/records.h"

namespace orvane_core::core::git {

inline constexpr std::size_t LINE_CAP = 1048576;
inline constexpr std::size_t READ_BUFFER = 65536;
// Standard output and error together: what the largest reply (64 MiB) can
// carry once base64 has made 4 bytes of every 3.
inline constexpr std::size_t OUTPUT_CAP = (std::size_t{64} << 20) / 4 * 3;

// A variable set (value) or removed (none) for the child.
using ExtraEnv = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The environment git needs to find itself and decide about ssh, read once.
struct GitEnv {
  std::optional<std::string> path;  // PATH
  bool ssh_command_given = false;   // GIT_SSH_COMMAND or GIT_SSH present, even empty
  static GitEnv from_process();
};

// The changes `git` (not `git_lines`) makes: no prompts, no askpass, and
// batch-mode ssh unless the user names an ssh command of their own.
ExtraEnv quiet_env(const GitEnv& env);

struct RunLimits {
  std::optional<std::chrono::milliseconds> deadline;
  std::size_t output_cap = OUTPUT_CAP;
  // How long the pipes may stay open after git has exited (a process git
  // left behind may hold them).
  std::chrono::milliseconds drain = std::chrono::seconds(2);
};

base::Result<host::Output> git_output_with_env(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                                               const ExtraEnv& extra, const GitEnv& env, const RunLimits& limits = {});

base::Result<std::optional<std::int32_t>> git_lines(const std::filesystem::path& cwd,
                                                    const std::vector<std::string>& args, const host::LineSink& sink,
                                                    const GitEnv& env);

// Hands one line to the sink: with `dropped` bytes cut off, a note says so.
void emit(std::string_view bytes, std::uint64_t dropped, const host::LineSink& sink);

// The nearest of the path and its lexical parents that holds ".git".
std::optional<std::filesystem::path> repo_root(const std::filesystem::path& path);

}  // namespace orvane_core::core::git
