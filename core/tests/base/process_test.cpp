/*
 * Checks the process helpers. describe_wait_status turns raw wait statuses into text. spawn and
 * Child start programs with piped output, a chosen environment, working directory and session,
 * then wait for, terminate and reap them. Children inherit no stray descriptor and no blocked
 * signal. A child the kernel has already reaped makes each wait form report an error.
 */
#include "orvane_core/base/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using orvane_core::base::describe_wait_status;

struct StatusText {
  int status;
  const char* text;
};

// Wait statuses as the kernel packs them: exit code in the second byte, the
// terminating signal in the low seven bits, 0x80 for a core dump.
int exited(int code) { return code << 8; }
int killed(int signal, bool core = false) { return signal | (core ? 0x80 : 0); }

TEST(DescribeWaitStatus, ReadsLikeTheSystemsOwnReport) {
  for (const StatusText& c : {
           StatusText{exited(0), "exit status: 0"},
           StatusText{exited(1), "exit status: 1"},
           StatusText{exited(255), "exit status: 255"},
           StatusText{killed(SIGKILL), "signal: 9 (SIGKILL)"},
           StatusText{killed(SIGTERM), "signal: 15 (SIGTERM)"},
           StatusText{killed(SIGHUP), "signal: 1 (SIGHUP)"},
           StatusText{killed(SIGSEGV, true), "signal: 11 (SIGSEGV) (core dumped)"},
           StatusText{killed(SIGABRT, true), "signal: 6 (SIGABRT) (core dumped)"},
           StatusText{(SIGSTOP << 8) | 0x7f, "stopped (not terminated) by signal: 19 (SIGSTOP)"},
       }) {
    // A stopped status holds 0x7f in the low byte and the signal in the second byte, as in the
    // last case.
    EXPECT_EQ(describe_wait_status(c.status), c.text) << c.status;
  }
}

}  // namespace

namespace {

using namespace orvane_core::base;

// Runs the script under /bin/sh -c with stdout and stderr piped, then collects both along with the
// exit status. If spawning or collecting fails, it records the failure and returns an empty
// Collected.
Collected run_sh(const std::string& script, SpawnSpec setup = {}) {
  setup.program = "/bin/sh";
  setup.args = {"-c", script};
  setup.out = Stdio::pipe();
  setup.err = Stdio::pipe();
  Result<Child> child = spawn(setup);
  EXPECT_TRUE(child.has_value());
  Result<Collected> done = collect(*child);
  EXPECT_TRUE(done.has_value());
  return done ? *done : Collected{};
}

TEST(Spawn, PipesEnvironmentAndWorkingDirectory) {
  SpawnSpec setup;
  // A nullopt value removes the variable, so ${HOME-unset} expands to "unset".
  setup.env = {{"ORVANE_SPAWN_SET", "yes"}, {"HOME", std::nullopt}};
  setup.working_dir = "/";
  const Collected done = run_sh("echo \"$ORVANE_SPAWN_SET ${HOME-unset} $(pwd)\"; echo err >&2; exit 3", setup);
  EXPECT_EQ(done.out, "yes unset /\n");
  EXPECT_EQ(done.err, "err\n");
  EXPECT_EQ(describe_wait_status(done.status), "exit status: 3");
}

TEST(Spawn, InheritsNoDescriptorAndNoBlockedSignal) {
  // A descriptor opened without close-on-exec must still stay behind.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  // Blocking SIGTERM in the spawning thread checks that spawn clears the mask for the child; the
  // mask and the descriptor are restored right after.
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  // The child must list only descriptors 0 to 3 and an empty blocked set, so the leaky descriptor
  // did not follow it.
  const Collected done = run_sh("ls /proc/self/fd | sort -n | tr '\\n' ' '; grep SigBlk /proc/self/status");
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(leaky);
  EXPECT_EQ(done.out, "0 1 2 3 SigBlk:\t0000000000000000\n");  // 3 is ls's own directory
}

TEST(Spawn, NewSessionAndMissingProgram) {
  SpawnSpec setup;
  setup.new_session = true;
  // The shell prints its session id and then its pid; as leader of a new session, the two lines
  // match.
  const Collected done = run_sh("ps -o sid= -p $$ | tr -d ' '; echo $$", setup);
  const auto newline = done.out.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_EQ(done.out.substr(0, newline) + "\n", done.out.substr(newline + 1));

  SpawnSpec missing;
  missing.program = "/nonexistent/orvane-program";
  const Result<Child> child = spawn(missing);
  ASSERT_FALSE(child.has_value());
  // A program that cannot be executed makes spawn itself fail, with the OS error text.
  EXPECT_EQ(child.error().to_string(), "No such file or directory (os error 2)");
}

TEST(Child, TerminateEscalatesAndDropReaps) {
  SpawnSpec stubborn;
  stubborn.program = "/bin/sh";
  // The shell says when its trap is in place.
  stubborn.args = {"-c", "trap '' TERM; echo trapped; while :; do sleep 0.05; done"};
  stubborn.out = Stdio::pipe();
  Result<Child> child = spawn(stubborn);
  ASSERT_TRUE(child.has_value());
  char said[8] = {};
  // Reading the seven bytes waits until the trap is set, so terminate cannot arrive before TERM is
  // ignored.
  ASSERT_EQ(::read(child->stdout_pipe.get(), said, 7), 7);
  EXPECT_STREQ(said, "trapped");
  // value_or(0) turns a wait error into a status, so this passes only if waiting succeeded and
  // found no exit yet.
  EXPECT_EQ(child->wait_for(std::chrono::milliseconds(50)).value_or(0), std::optional<int>()) << "still running";
  const int status = child->terminate(std::chrono::milliseconds(200));
  // With TERM ignored, the child outlives the grace period and ends by SIGKILL.
  EXPECT_EQ(describe_wait_status(status), "signal: 9 (SIGKILL)");
  EXPECT_FALSE(child->running());

  pid_t pid = -1;
  {
    SpawnSpec sleeper;
    sleeper.program = "/bin/sleep";
    sleeper.args = {"30"};
    Result<Child> dropped = spawn(sleeper);
    ASSERT_TRUE(dropped.has_value());
    // Only the pid outlives the Child, so the test can check afterwards that it was reaped.
    pid = dropped->pid();
  }
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // already reaped
  EXPECT_EQ(errno, ECHILD);
}

// Started with SIGCHLD ignored (which survives exec), the kernel reaps our
// children itself: every wait then fails, and none reports a child that has
// ended as still running.
TEST(Child, AChildTheKernelReapedIsAnErrorOfEveryWait) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &before), 0);
  // Turns a success into "no error", so a wait that succeeds shows up in the failure message.
  const auto failure = [](const auto& waited) { return waited ? std::string("no error") : waited.error().to_string(); };
  const std::vector<std::pair<const char*, std::function<std::string(Child&)>>> waits = {
      {"try_wait", [&](Child& child) { return failure(child.try_wait()); }},
      {"wait_for", [&](Child& child) { return failure(child.wait_for(std::chrono::hours(1))); }},
      {"wait", [&](Child& child) { return failure(child.wait()); }},
  };
  for (const auto& [name, wait] : waits) {
    SCOPED_TRACE(name);
    SpawnSpec setup;
    setup.program = "/bin/true";
    Result<Child> child = spawn(setup);
    ASSERT_TRUE(child.has_value());
    // Blocks until the child has ended and is gone.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child->pid()), &info, WEXITED | WNOWAIT), -1);
    ASSERT_EQ(errno, ECHILD);
    // Each wait form must turn the kernel's ECHILD into an error rather than a result.
    EXPECT_EQ(wait(*child), "No child processes (os error 10)");
    // Once a wait has failed this way, the child no longer counts as running.
    EXPECT_FALSE(child->running());
  }
  ::sigaction(SIGCHLD, &before, nullptr);
}

}  // namespace
