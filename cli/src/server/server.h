#pragma once
// The server of this machine, reached without the backend: finding its
// program, telling whether it answers, starting it detached, stopping,
// restarting (in place when it can hand its panes to a new image) and the
// tail of its log.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/report.h"
#include "orvane_core/base/error.h"
#include "orvane_core/client/pane.h"
#include "orvane_core/daemon/spawn.h"
#include "output/warn.h"

namespace orvane::server {

using std::chrono::milliseconds;

inline constexpr const char* PROGRAM_NAME = "orvane-server";
inline constexpr const char* PROGRAM_VAR = "orvane_SERVER_EXE";
inline constexpr const char* LOG_FILE_NAME = "orvane.log";
inline constexpr const char* HANDOFF_FEATURE = "handoff";
inline constexpr std::size_t LOG_TAIL_LINES = 40;
// How far back from its end the log is read; a line cut by this limit is
// left out rather than shown in part.
inline constexpr std::size_t LOG_TAIL_BYTES = 1u << 20;

struct Limits {
  // For a server just started to answer: the one a start launched, and a
  // seat holder that takes connections but has not answered yet.
  milliseconds start_wait{10'000};
  milliseconds handoff_wait{10'000};  // for the new image to answer
  milliseconds step{50};              // every wait polls this often
  // One liveness probe: a server that takes the connection and says nothing
  // must not hang the command.
  milliseconds probe_reply{1'000};
  // Before start or restart gives up on a server that holds the seat and
  // takes the connection: as long as any pane request may take.
  milliseconds answer_wait{orvane_core::client::pane::REPLY_LIMIT};
  // A started server that never answered gets this long after SIGTERM.
  milliseconds child_grace{2'000};
};

// Where the local server lives and how long to wait for it; tests point it
// at their own directory and shorten the waits.
struct Local {
  orvane_core::daemon::spawn::Seat seat;
  Limits limits;
  // Run once a stop has ended the server, before looking at what runs: where
  // a test acts as another command would meanwhile.
  std::function<void()> after_stop;

  static Local from_environment();
};

// The program to start: orvane_SERVER_EXE as given, else an executable
// regular file beside this program, else on PATH.
orvane_core::base::Result<std::filesystem::path> server_exe();

// Whether the local server answers a version request; never an error.
bool running(const Local& local);

orvane_core::base::Result<commands::Outcome> start(const Local& local);
// What stop and logs say on their way goes to `warnings`.
orvane_core::base::Result<commands::Outcome> stop(const Local& local, stdio::Warnings& warnings);
orvane_core::base::Result<commands::Outcome> restart(const Local& local, bool hard);
// Hands the server that answered `old` a new image and waits for it to
// answer under another instance.
orvane_core::base::Result<commands::Outcome> restart_in_place(const Local& local,
                                                              const orvane_core::client::pane::DaemonVersion& old);
orvane_core::base::Result<commands::Outcome> logs(const Local& local, stdio::Warnings& warnings);

// The last `count` lines of a regular file, read backwards from its end and
// at most `max_bytes` back; none when it cannot be read (missing, not a
// regular file, a symbolic link). Invalid UTF-8 comes back replaced.
std::optional<std::vector<std::string>> tail_lines(const std::filesystem::path& file, std::size_t count,
                                                   std::size_t max_bytes);

}  // namespace orvane::server
