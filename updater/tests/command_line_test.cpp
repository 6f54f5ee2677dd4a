/*
 * Runs the updater binary with malformed command lines and expects status 1 and an exact
 * standard-error message for each one. A line that names no known command or has the wrong number
 * of arguments gets the usage text; an install pid that cannot be read as an unsigned 32-bit
 * number gets its own refusal.
 */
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
// The same text as the install's NOT_A_PID, with the program name before it.
const std::string NOT_A_PID = "orvane-updater: parent pid is not an unsigned integer\n";

struct Case {
  std::vector<std::string> args;
  std::string stderr_text;
};

// A full install line with pid "1", extended by trailing options.
std::vector<std::string> install_with_tail(std::vector<std::string> tail) {
  std::vector<std::string> args = {"install", "1",  "cur.AppImage", "new.AppImage", "sums.txt",
                                   "asset",   "st", "2.0.0",        "log.txt"};
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

// Every refusal of an incomplete or malformed line comes before anything is
// waited for, logged or moved. (A whole install line with an unusable pid is
// refused by the install itself, which waits for the application to close
// before starting it again: see the install tests.)
TEST(CommandLine, RefusesBadArgumentListsWithStatusOne) {
  const TempDir dir;
  // "+42" parses as a pid, so the short line then gets usage; "+", "1x", "" and "4294967296", past
  // 32 bits, do not parse and get the pid refusal even on a short line.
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
      {install_with_tail({"--config-dir"}), USAGE},
      {install_with_tail({"--result-file", "r.json", "--config-dir"}), USAGE},
      {install_with_tail({"--result-file=r.json"}), USAGE},
      {install_with_tail({"--verbose", "x"}), USAGE},
      {install_with_tail({"--config"}), USAGE},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets make empty and invalid-byte arguments visible in a failure trace.
    for (const std::string& arg : c.args) shown += " [" + arg + "]";
    SCOPED_TRACE(shown);
    const Finished run = run_updater(c.args, dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.stderr_text, c.stderr_text);
  }
}

}  // namespace
