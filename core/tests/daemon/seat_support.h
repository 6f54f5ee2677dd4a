#pragma once
// Seats for the seat tests: one held by the test itself on its own open file,
// and real processes of ours (the test seat holder, built as orvane-server)
// or of another program.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/base/process.h"
#include "support/eventually.h"
#include "support/held_lock.h"
#include "support/process.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"

namespace orvane_core::testing {

// A child of the test that the test may signal and reap.
class Process {
 public:
  explicit Process(std::vector<std::string> argv, bool wait_ready = false) {
    Launch launch;
    launch.argv = std::move(argv);
    auto child = start(launch);
    EXPECT_TRUE(child) << child.error().to_string();
    if (!child) return;
    child_ = std::move(*child);
    pid_ = child_.pid();
    if (wait_ready) {
      EXPECT_EQ(read_exactly(child_.stdout_pipe.get(), 6), "ready\n");
    }
  }

  pid_t pid() const { return pid_; }
  std::uint32_t upid() const { return static_cast<std::uint32_t>(pid()); }
  // Closing its standard input ends the seat holder.
  void end_input() { child_.stdin_pipe.reset(); }
  // Alive and not yet ended (a zombie has ended).
  bool running() {
    if (!status_) status_ = child_.try_wait().value_or(std::nullopt);
    return !status_;
  }
  // Its wait status once it has ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = OBSERVE_LIMIT) {
    if (!status_) status_ = child_.wait_for(limit).value_or(std::nullopt);
    return status_;
  }
  // Leaves it unreaped (a zombie once it ends).
  void keep_unreaped() { (void)child_.detach(); }

 private:
  base::Child child_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

inline std::string seat_holder_path() { return ORVANE_TEST_SEAT_HOLDER; }

// The seat holder: takes the seat of `dir` unless told --no-seat.
inline Process start_seat_holder(const std::filesystem::path& dir, std::vector<std::string> flags = {}) {
  std::vector<std::string> argv{seat_holder_path(), dir.string()};
  argv.insert(argv.end(), flags.begin(), flags.end());
  return Process(std::move(argv), true);
}

// A program that is not ours; it runs until the test ends it, however long a
// starved machine makes the test take.
inline Process start_foreign() { return Process({"/bin/sleep", "infinity"}); }

inline bool ended_by(const std::optional<int>& status, int signal) {
  return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal;
}
inline bool exited_normally(const std::optional<int>& status) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace orvane_core::testing
