#pragma once
// A server seat held by the test itself, on an open file of its own, and a
// pid for it to name that no process has.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "orvane_core/base/fd.h"

namespace orvane_core::testing {

// daemon.lock locked exclusively through a descriptor of the test's own: a
// flock lock belongs to the open file, so the code under test, which opens
// the file anew, finds it held.
class HeldLock {
 public:
  HeldLock(const std::filesystem::path& config_dir, const std::string& content) {
    fd_.reset(::open((config_dir / "daemon.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    EXPECT_TRUE(fd_.valid());
    EXPECT_EQ(::flock(fd_.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(::ftruncate(fd_.get(), 0), 0);
    EXPECT_EQ(::pwrite(fd_.get(), content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
  }
  void release() { fd_.reset(); }

 private:
  base::UniqueFd fd_;
};

// A pid no process can have, for a lock that names a server long gone:
// pids stay below pid_max.
inline std::uint32_t unused_pid() {
  std::ifstream in("/proc/sys/kernel/pid_max");
  std::uint32_t pid_max = 0;
  in >> pid_max;
  return pid_max;
}

}  // namespace orvane_core::testing
