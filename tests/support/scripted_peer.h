#pragma once
// The far end of a connection, played by a script on its own thread: over a
// socket pair, or as the one client a temporary Unix socket accepts.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orvane_core/base/fd.h"

namespace orvane_core::testing {

using PeerScript = std::function<void(int fd)>;

// The script gets the far end of a connected socket pair; `fd()` is ours.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(PeerScript script);
  ~ScriptedPeer();  // waits for the script to end
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int fd() const { return ours_.get(); }
  // Hands our end over (for code that takes ownership of a descriptor).
  base::UniqueFd take() { return std::move(ours_); }
  // Waits for the script to end.
  void join();

 private:
  base::UniqueFd ours_;
  std::thread thread_;
};

// Listens on `path`; each connection accepted (up to `connections`) is handed
// to the script in turn, on one thread.
class ScriptedListener {
 public:
  ScriptedListener(std::filesystem::path path, PeerScript script, int connections = 1);
  ~ScriptedListener();
  ScriptedListener(const ScriptedListener&) = delete;
  ScriptedListener& operator=(const ScriptedListener&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void join();

 private:
  std::filesystem::path path_;
  base::UniqueFd listener_;
  std::thread thread_;
};

// A server that listens on `path` but no longer accepts: its backlog is
// full, so a connect there waits for room that never comes.
class FullListener {
 public:
  explicit FullListener(std::filesystem::path path);
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  base::UniqueFd listener_;
  std::vector<base::UniqueFd> queued_;
};

// Helpers for scripts: read exactly `n` bytes (fewer at end of stream), read
// to end of stream, write everything.
std::string read_exactly(int fd, std::size_t n);
std::string read_to_end(int fd);
void write_bytes(int fd, std::string_view bytes);

}  // namespace orvane_core::testing
