#pragma once
// Panes: programs on real pseudo-terminals, their output history, and the
// connections that watch them.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orvane_core/base/fd.h"
#include "orvane_core/daemon/pane_info.h"
#include "orvane_core/daemon/pane_types.h"

namespace standin {

namespace protocol = orvane_core::daemon::protocol;

struct SpawnRequest {
  std::optional<std::filesystem::path> cwd;
  protocol::WinSize size;
  std::optional<protocol::ShellSpec> shell;
  std::optional<std::string> owner;
};

class Pane {
 public:
  std::uint64_t id() const { return id_; }
  pid_t pid() const { return pid_; }
  protocol::PaneInfo info() const;

  // Starts streaming to `fd`: `first` (already framed), then with `replay` the
  // size and the history, then live output. The descriptor is written to
  // until it fails or the watch ends.
  void watch(int fd, const std::string& first, bool replay);
  // For the connection that spawned the pane: what the program printed
  // before the connection was watching comes first, as ordinary output.
  void watch_from_start(int fd, const std::string& first);
  void unwatch(int fd);
  // Bytes typed into the pane.
  bool input(const std::vector<std::uint8_t>& bytes);
  void resize(protocol::WinSize size);
  // Ends the pane's program (its whole process group).
  void kill();

 private:
  friend class PaneTable;
  friend class HandOff;
  // Returns the exit code once the program has ended.
  std::optional<std::int32_t> pump(std::optional<std::int32_t> exit_override);
  void send_to_watchers(const std::string& frame);

  std::uint64_t id_ = 0;
  pid_t pid_ = -1;
  orvane_core::base::UniqueFd master_;
  std::optional<std::filesystem::path> cwd_;
  std::string title_;
  std::optional<std::string> owner_;
  std::optional<std::int32_t> exit_override_;

  mutable std::mutex lock_;
  protocol::WinSize size_;
  bool alive_ = true;
  std::optional<std::int32_t> exit_code_;
  // Output since the pane started, cut wherever it was resized: each piece
  // with the size in force while it was written.
  struct Stretch {
    protocol::WinSize size;
    std::string bytes;
  };
  std::vector<Stretch> history_;
  std::size_t history_bytes_ = 0;
  std::vector<int> watchers_;
};

class PaneTable {
 public:
  // Told of every pane's end (its id and exit code), on the pane's own
  // thread. Set before the first spawn.
  std::function<void(std::uint64_t, std::optional<std::int32_t>)> on_exit;

  // A new pane running the requested shell (or $SHELL, or /bin/sh).
  orvane_core::base::Result<std::shared_ptr<Pane>> spawn(const SpawnRequest& request,
                                                         std::optional<std::int32_t> exit_override);
  std::shared_ptr<Pane> find(std::uint64_t id) const;
  std::vector<protocol::PaneInfo> list() const;
  // Ends the pane and forgets it.
  bool kill(std::uint64_t id);
  void kill_all();

 private:
  friend class HandOff;
  // Reads the pane's output on a thread of its own until its program ends.
  void run(const std::shared_ptr<Pane>& pane);

  // Held from a fork until the new master is close-on-exec, and by a
  // hand-off while pane descriptors are left open across its exec.
  inline static std::mutex fork_lock_;
  mutable std::mutex lock_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::shared_ptr<Pane>> panes_;
};

}  // namespace standin
