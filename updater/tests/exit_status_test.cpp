#include <gtest/gtest.h>

#include <csignal>

#include "linux/spawn.h"

namespace {

using orvane_updater::linux::describe_wait_status;

struct Case {
  int status;
  const char* text;
};

// Wait statuses as the kernel packs them: exit code in the second byte, the
// terminating signal in the low seven bits, 0x80 for a core dump.
int exited(int code) { return code << 8; }
int killed(int signal, bool core = false) { return signal | (core ? 0x80 : 0); }

TEST(DescribeWaitStatus, ReadsLikeTheSystemsOwnReport) {
  for (const Case& c : {
           Case{exited(0), "exit status: 0"},
           Case{exited(1), "exit status: 1"},
           Case{exited(255), "exit status: 255"},
           Case{killed(SIGKILL), "signal: 9 (SIGKILL)"},
           Case{killed(SIGTERM), "signal: 15 (SIGTERM)"},
           Case{killed(SIGHUP), "signal: 1 (SIGHUP)"},
           Case{killed(SIGSEGV, true), "signal: 11 (SIGSEGV) (core dumped)"},
           Case{killed(SIGABRT, true), "signal: 6 (SIGABRT) (core dumped)"},
           Case{(SIGSTOP << 8) | 0x7f, "stopped (not terminated) by signal: 19 (SIGSTOP)"},
       }) {
    EXPECT_EQ(describe_wait_status(c.status), c.text) << c.status;
  }
}

}  // namespace
