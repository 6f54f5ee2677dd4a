#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_updater.h"
#include "support/temp_dir.h"

namespace {

using namespace orvane_updater::testing;

const std::string USAGE =
    "orvane-updater: usage: orvane-updater verify <archive.AppImage> <checksums.txt> <asset-name> <stage-dir> "
    "<version>\n"
    "or: orvane-updater install <parent-pid> <current.AppImage> <archive.AppImage> <checksums.txt> <asset-name> "
    "<stage-dir> <version> <log-path> [--config-dir <dir>] [--result-file <path>]\n";
const std::string NOT_A_PID = "orvane-updater: parent pid is not an unsigned integer\n";

struct Case {
  std::vector<std::string> args;
  std::string stderr_text;
};

std::vector<std::string> install_with_tail(std::vector<std::string> tail) {
  std::vector<std::string> args = {"install", "1",  "cur.AppImage", "new.AppImage", "sums.txt",
                                   "asset",   "st", "2.0.0",        "log.txt"};
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

std::vector<std::string> install_with_pid(std::string pid) {
  std::vector<std::string> args = install_with_tail({});
  args[1] = std::move(pid);
  return args;
}

// Every refusal comes before anything is waited for or moved; those of a
// whole install line are logged in the scratch directory.
TEST(CommandLine, RefusesBadArgumentListsWithStatusOne) {
  const TempDir dir;
  const std::vector<Case> cases = {
      {{}, USAGE},
      {{"update"}, USAGE},
      {{"\xff"}, USAGE},
      {{"verify", "a", "b", "c", "d"}, USAGE},
      {{"verify", "a", "b", "c", "d", "e", "f"}, USAGE},
      {{"verify", "a", "b", "asset\xff", "d", "e"}, USAGE},
      {{"verify", "a", "b", "c", "d", "2.0\xff"}, USAGE},
      {{"verify", "/absent/image\xff.AppImage", "b", "c", "d", "e"},
       "orvane-updater: reading /absent/image\xef\xbf\xbd.AppImage: No such file or directory (os error 2)\n"},
      {{"install"}, USAGE},
      {{"install", "+42"}, USAGE},
      {{"install", "-1"}, NOT_A_PID},
      {{"install", "4294967296"}, NOT_A_PID},
      {{"install", ""}, NOT_A_PID},
      {{"install", "+"}, NOT_A_PID},
      {{"install", "1x"}, NOT_A_PID},
      {{"install", "0", "cur"}, USAGE},
      {install_with_pid("0"), "orvane-updater: parent pid 0 does not name another process\n"},
      {install_with_pid("2147483648"), "orvane-updater: parent pid 2147483648 does not name another process\n"},
      {install_with_pid("+4294967295"), "orvane-updater: parent pid 4294967295 does not name another process\n"},
      {install_with_tail({"--config-dir"}), USAGE},
      {install_with_tail({"--result-file", "r.json", "--config-dir"}), USAGE},
      {install_with_tail({"--result-file=r.json"}), USAGE},
      {install_with_tail({"--verbose", "x"}), USAGE},
      {install_with_tail({"--config"}), USAGE},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " [" + arg + "]";
    SCOPED_TRACE(shown);
    const Finished run = run_updater(c.args, dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.stderr_text, c.stderr_text);
  }
}

// A parent pid equal to the updater's own could only be waited for forever.
TEST(CommandLine, RefusesItsOwnPidAsTheParent) {
  const TempDir dir;
  Launch launch;
  launch.argv = {"/bin/sh", "-c", "exec \"$0\" install $$ cur new sums asset stage 2.0.0 log", ORVANE_UPDATER_EXE};
  launch.working_dir = dir.path();
  launch.stderr_file = dir / "stderr";
  const pid_t shell = start_unowned(launch);
  ASSERT_GT(shell, 0);
  const std::optional<int> status = wait_bounded(shell);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1 << 8);
  EXPECT_EQ(read_file(dir / "stderr"),
            "orvane-updater: parent pid " + std::to_string(shell) + " does not name another process\n");
}

}  // namespace
