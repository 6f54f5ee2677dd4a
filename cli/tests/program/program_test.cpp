// The built program as a whole: exit statuses, what goes to which stream,
// and the standard-output writer against closed and full outputs.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "orvane_core/base/fd.h"
#include "orvane_core/base/file_io.h"
#include "support/control_peer.h"
#include "support/process.h"
#include "support/scoped_env.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"

// The test's own environment, handed to posix_spawn so children see variables set by ScopedEnv.
extern char** environ;

namespace orvane {
namespace {

using orvane_core::testing::Finished;
using orvane_core::testing::Launch;

// Expected help output is kept as text under cli/tests/fixtures/help, one file per name.
std::string fixture(const std::string& name) {
  return orvane_core::testing::read_file(std::filesystem::path(ORVANE_SOURCE_DIR) / "cli/tests/fixtures/help" /
                                         (name + ".txt"));
}

// Clears orvane_PANE and orvane_WS so the program never believes it runs inside an orvane shell;
// the "procs" and "run --keep" cases depend on that for their errors.
Finished run(std::vector<std::string> args) {
  Launch launch;
  launch.argv = {ORVANE_CLI_EXE};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env["orvane_PANE"] = std::nullopt;
  launch.env["orvane_WS"] = std::nullopt;
  return orvane_core::testing::run(launch);
}

struct Line {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

const std::string USAGE_TAIL = "\n\nFor more information, try '--help'.\n";

// Help and version exit 0 on standard output. Parse errors exit 2 on standard error with the usage
// tail. Command errors exit 1 with one "orvane: " line on standard error. Invalid UTF-8 in a path
// position is quoted with the replacement character.
TEST(Program, CommandLinesGiveStatusAndStreams) {
  const Line lines[] = {
      {{"--version"}, 0, "orvane 0.0.2\n", ""},
      {{"-h"}, 0, fixture("root"), ""},
      {{"help"}, 0, fixture("root.long"), ""},
      {{"help", "server"}, 0, fixture("server"), ""},
      {{"server", "--help"}, 0, fixture("server"), ""},
      {{"pane"}, 2, "", fixture("pane")},
      {{"machine"}, 2, "", fixture("machine")},
      {{"pane", "--json"},
       2,
       "",
       "error: 'orvane pane' requires a subcommand but one was not provided\n"
       "  [subcommands: ls, split, close, help]\n\nUsage: orvane pane [OPTIONS] <COMMAND>" +
           USAGE_TAIL},
      {{"run", "ls"},
       2,
       "",
       "error: unexpected argument 'ls' found\n\nUsage: orvane run [OPTIONS] -- <CMD>..." + USAGE_TAIL},
      {{"new", "d\xff"},
       2,
       "",
       "error: invalid UTF-8 was detected in one or more arguments\n\nUsage: orvane new [OPTIONS] [PATH]" + USAGE_TAIL},
      // Errors before any server is reached, even when quiet.
      {{"procs"}, 1, "", "orvane: not inside a orvane shell — pass an explicit %pane/@tab/workspace\n"},
      {{"-q", "--json", "tab", "close", "x"},
       1,
       "",
       "orvane: 'x' is not a tab address — @7 as numbered by `orvane ls`, or a full tab id\n"},
      // Words after "--" are the command's, however they look.
      {{"run", "--keep", "--", "ls", "-la", "--json"},
       1,
       "",
       "orvane: `run --keep` keeps the pane alive, so it must be filed into a workspace — pass --ws, or run inside a "
       "orvane shell where $orvane_WS names one\n"},
      // A word that is neither a command nor a path is a command error, not a usage error.
      {{"-m", "x"},
       1,
       "",
       "orvane: `orvane [PATH]` controls the GUI on this machine and cannot be combined with -m x\n"},
      {{"d\xff"},
       1,
       "",
       "orvane: unknown subcommand 'd\xef\xbf\xbd' — run `orvane --help` for the list. (A path in this position would "
       "open the GUI there, but 'd\xef\xbf\xbd' does not name one.)\n"},
      {{"d\xff", "server", "logs", "-m", "x"},
       1,
       "",
       "orvane: `orvane server logs` manages only the server on THIS machine — with -m x it would still have acted "
       "on the LOCAL server, so it was refused; a remote machine's server lifecycle is handled by the "
       "install/reconnect flows, not the CLI\n"},
  };
  for (const auto& line : lines) {
    std::string shown;
    // Joins the arguments into a label so a failing row names its command line.
    for (const auto& a : line.args) shown += a + " ";
    Finished f = run(line.args);
    EXPECT_EQ(f.exit_code, line.status) << shown;
    EXPECT_EQ(f.stdout_text, line.out) << shown;
    EXPECT_EQ(f.stderr_text, line.err) << shown;
  }
}

// status is the raw wait status, read with WIFEXITED and WIFSIGNALED; err is all the child wrote
// to standard error.
struct Ended {
  int status = 0;
  std::string err;
};

// Runs `orvane --help` (or the given arguments) with its standard output
// replaced as `setup` says, optionally with SIGPIPE blocked, and collects its
// standard error.
Ended run_with_stdout(int stdout_fd, bool close_stdout, bool block_sigpipe,
                      std::vector<std::string> args = {"--help"}) {
  auto err_pipe = orvane_core::base::make_pipe().value();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Closing descriptor 1 in the child makes each write fail with a bad descriptor, and stdout_fd
  // is then not used.
  if (close_stdout) {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe.second.get(), STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t mask;
  sigemptyset(&mask);
  // The child's mask is set whether or not SIGPIPE is blocked, so it never inherits the test
  // process's mask.
  if (block_sigpipe) sigaddset(&mask, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  // SIGPIPE is reset to its default action in the child, so a disposition set in the test process
  // does not carry over.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Without these flags posix_spawn ignores the mask and default set above.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string exe = ORVANE_CLI_EXE;
  std::vector<char*> argv{exe.data()};
  // posix_spawn wants char*, so argv points into exe and into args, which is taken by value and
  // outlives the call.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  EXPECT_EQ(rc, 0);
  // The parent's copy of the write end must be closed, or read_all would never see end of file.
  // Reading before waitpid keeps a child blocked on a full stderr pipe from stalling the test.
  err_pipe.second.reset();
  Ended ended;
  (void)orvane_core::base::read_all(err_pipe.first.get(), ended.err);
  waitpid(pid, &ended.status, 0);
  return ended;
}

TEST(ProgramStdout, AClosedPipeEndsTheProgramSilently) {
  auto pipe = orvane_core::base::make_pipe().value();
  // With the read end closed before the spawn, the child's first write to standard output hits a
  // broken pipe.
  pipe.first.reset();
  // SIGPIPE at its default action ends the program at the first write.
  Ended by_signal = run_with_stdout(pipe.second.get(), false, false);
  EXPECT_TRUE(WIFSIGNALED(by_signal.status) && WTERMSIG(by_signal.status) == SIGPIPE);
  EXPECT_EQ(by_signal.err, "");
  // Where the signal cannot arrive, the writer sees the broken pipe and
  // ends with status 0.
  Ended by_writer = run_with_stdout(pipe.second.get(), false, true);
  ASSERT_TRUE(WIFEXITED(by_writer.status));
  EXPECT_EQ(WEXITSTATUS(by_writer.status), 0);
  EXPECT_EQ(by_writer.err, "");
}

TEST(ProgramStdout, EventsEndQuietlyWhenTheReaderGoes) {
  using namespace orvane_core::testing::control_peer;
  orvane_core::testing::TempDir dir;
  orvane_core::testing::ScopedEnv sock("orvane_CONTROL_SOCK", (dir / "control.sock").string());
  // The scripted server takes the greeting, sends one event and then reads until the client
  // leaves. The CLI's write of that event to the broken pipe must end it with status 0.
  orvane_core::testing::ScriptedListener server(dir / "control.sock", [](int fd) {
    accept_hello(fd);
    orvane_core::testing::write_bytes(fd, event_frame(R"("layout_resync")"));
    orvane_core::testing::read_to_end(fd);
  });
  auto pipe = orvane_core::base::make_pipe().value();
  pipe.first.reset();
  Ended ended = run_with_stdout(pipe.second.get(), false, true, {"events"});
  // Joined only after the child has ended, so the script's read_to_end has seen the connection
  // close.
  server.join();
  ASSERT_TRUE(WIFEXITED(ended.status));
  EXPECT_EQ(WEXITSTATUS(ended.status), 0);
  EXPECT_EQ(ended.err, "");
}

TEST(ProgramStdout, OtherWriteErrorsAreReportedWithStatusOne) {
  Ended closed = run_with_stdout(-1, true, false);
  ASSERT_TRUE(WIFEXITED(closed.status));
  EXPECT_EQ(WEXITSTATUS(closed.status), 1);
  EXPECT_EQ(closed.err, "orvane: writing to stdout: Bad file descriptor (os error 9)\n");

  // dup2 into descriptor 1 leaves the copy open across exec, so O_CLOEXEC only keeps the original
  // from leaking. Writes to /dev/full fail with no space left. Both errors carry the system
  // message and errno number.
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  Ended no_space = run_with_stdout(full, false, false);
  ::close(full);
  ASSERT_TRUE(WIFEXITED(no_space.status));
  EXPECT_EQ(WEXITSTATUS(no_space.status), 1);
  EXPECT_EQ(no_space.err, "orvane: writing to stdout: No space left on device (os error 28)\n");
}

}  // namespace
}  // namespace orvane
