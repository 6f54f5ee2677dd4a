#pragma once
// Starting other programs and owning them until they are reaped.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/base/fd.h"

namespace orvane_core::base {

// Where one of the child's standard streams goes.
struct Stdio {
  enum class Kind { Null, Inherit, Pipe, File };
  Kind kind = Kind::Null;
  std::filesystem::path file;  // Kind::File: created or truncated, mode 0644

  static Stdio null() { return {}; }
  static Stdio inherit() { return {Kind::Inherit, {}}; }
  static Stdio pipe() { return {Kind::Pipe, {}}; }
  static Stdio to_file(std::filesystem::path path) { return {Kind::File, std::move(path)}; }
};

struct SpawnSpec {
  std::filesystem::path program;     // run as given: no search of PATH
  std::vector<std::string> args;     // after argv[0]
  std::optional<std::string> argv0;  // else the program's path
  // Variables set (a value) or removed (no value) on top of the inherited
  // environment; with `clear_env` the child gets only the ones set here.
  std::map<std::string, std::optional<std::string>> env;
  bool clear_env = false;
  std::optional<std::filesystem::path> working_dir;
  bool new_session = false;
  Stdio in;
  Stdio out;
  Stdio err;
};

// A started child. Dropping it without waiting or detaching kills and reaps
// the process, so no path leaves a zombie or a stray program behind.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // Pipe ends for the streams spawned as Stdio::pipe().
  UniqueFd stdin_pipe;
  UniqueFd stdout_pipe;
  UniqueFd stderr_pipe;

  // Blocks until the child ends; its wait status. Each wait fails, and the
  // child is given up, when it can no longer be waited for.
  Result<int> wait();
  // The wait status if the child ended, nothing while it runs; no blocking.
  Result<std::optional<int>> try_wait();
  // Waits at most `limit`; nothing when the child is still running.
  Result<std::optional<int>> wait_for(std::chrono::milliseconds limit);
  // SIGTERM, then SIGKILL when it has not ended within `grace`; reaps it.
  int terminate(std::chrono::milliseconds grace);
  // Gives the process up: it goes on after this object is dropped.
  pid_t detach();

 private:
  Result<std::optional<int>> reap(int options);

  pid_t pid_ = -1;
};

// Starts the program with no signal blocked, every signal at its default
// action but 32 and 33 (the C library's own, which its spawn leaves
// ignored) and no descriptor other than the three standard ones inherited.
Result<Child> spawn(const SpawnSpec& setup);

// Reads the child's piped standard output and error to their ends (at most
// `limit` bytes each; more fails with FileTooLarge), then waits for it.
struct Collected {
  int status = 0;
  std::string out;
  std::string err;
};
Result<Collected> collect(Child& child, std::size_t limit = 16u << 20);

// "exit status: N", or "signal: N (SIGNAME)" with " (core dumped)" when a
// core was dumped.
std::string describe_wait_status(int status);

}  // namespace orvane_core::base
