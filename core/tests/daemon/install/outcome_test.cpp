/*
 * Tests write_outcome, which records an install result as a small JSON object in a hidden
 * temporary next to the target and then renames it into place. to_json and temporary_path are
 * checked as pure functions. The OutcomeFile fixture gives each remaining test a fresh scratch
 * directory, where replacements, symbolic links, a directory in the target's place, a missing
 * parent and a write cut short by a size limit are set up. Each file test reads the target and
 * lists the directory to confirm that no temporary is left behind.
 */
#include "orvane_core/daemon/install/outcome.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane_core::daemon::install::outcome;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Names of the files in a directory, sorted, joined by spaces.
std::string listing(const fs::path& dir) {
  std::vector<std::string> names;
  // directory_iterator order is unspecified, so the names are sorted for a stable comparison.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

// Runs in a child process: exits 0 when the write fails with "file too large".
[[noreturn]] void write_under_a_tiny_file_size_limit(const fs::path& target) {
  ::signal(SIGXFSZ, SIG_IGN);
  // SIGXFSZ is ignored first, so going over the 5-byte limit makes the write fail with EFBIG
  // instead of killing the process. The JSON record is longer than 5 bytes, so it cannot fit.
  const rlimit limit{5, 5};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const orvane_core::base::Status status = write_outcome(target, {"1.0.0", false, "a long detail"});
  // _Exit ends the child without running atexit handlers, and the exit code alone tells
  // EXPECT_EXIT whether the failure was EFBIG.
  std::_Exit(!status && status.error().os_code() == EFBIG ? 0 : 1);
}

class OutcomeFile : public ::testing::Test {
 protected:
  orvane_core::testing::TempDir scratch_;

  // The temporary name for this process's pid, so a test can occupy that path before write_outcome
  // runs.
  fs::path own_temporary(const fs::path& target) const { return temporary_path(target, ::getpid()); }

  // Declared after scratch_, so scratch_ is constructed first and its path is ready to copy.
  const fs::path dir_ = scratch_.path();
};

TEST(OutcomeJson, SuccessHasTwoKeysAndFailureThree) {
  // detail is left out when it has no value, and the quotes and line feed inside it are escaped.
  EXPECT_EQ(to_json({"1.2.0", true, std::nullopt}), R"({"version":"1.2.0","ok":true})");
  EXPECT_EQ(to_json({"1.2.0", false, "disk \"full\"\n"}),
            R"({"version":"1.2.0","ok":false,"detail":"disk \"full\"\n"})");
}

TEST(OutcomeTemporaryPath, IsAHiddenSiblingNamedAfterTheTarget) {
  struct Case {
    const char* target;
    const char* temporary;
  };
  // The temporary is .<name>.tmp.<pid> beside the target, with any trailing slash dropped first.
  // When no usable name remains, as for /, .. or a name that is not UTF-8, out is used instead,
  // and for / the file goes under . (the current directory).
  for (const Case& c : {Case{"/data/result.json", "/data/.result.json.tmp.977"},
                        Case{"result.json", ".result.json.tmp.977"}, Case{"/result.json", "/.result.json.tmp.977"},
                        Case{"out/dir/", "out/.dir.tmp.977"}, Case{"/", "./.out.tmp.977"},
                        Case{"/data/..", "/data/.out.tmp.977"}, Case{"/data/r\xff.json", "/data/.out.tmp.977"}}) {
    EXPECT_EQ(temporary_path(c.target, 977).native(), c.temporary) << c.target;
  }
}

TEST_F(OutcomeFile, SecondWriteReplacesTheFirstAndLeavesNoTemporary) {
  const fs::path target = dir_ / "result.json";
  ASSERT_TRUE(write_outcome(target, {"1.0.0", false, "first"}));
  ASSERT_TRUE(write_outcome(target, {"1.1.0", true, std::nullopt}));
  EXPECT_EQ(read_file(target), R"({"version":"1.1.0","ok":true})");
  EXPECT_EQ(listing(dir_), "result.json");
}

TEST_F(OutcomeFile, StaleTemporaryLinkIsReplacedNotFollowed) {
  const fs::path target = dir_ / "result.json";
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "keep me";
  // A symbolic link to victim already sits at this process's temporary name. The write must
  // replace the link rather than write through it.
  fs::create_symlink(victim, own_temporary(target));

  ASSERT_TRUE(write_outcome(target, {"1.0.0", true, std::nullopt}));
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_EQ(read_file(target), R"({"version":"1.0.0","ok":true})");
  EXPECT_EQ(listing(dir_), "result.json victim");
}

// A link under the record's name was not made by us: neither it nor what
// it names is replaced.
TEST_F(OutcomeFile, ALinkedRecordIsLeftAlone) {
  const fs::path target = dir_ / "result.json";
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, target);

  const orvane_core::base::Status status = write_outcome(target, {"1.0.0", true, std::nullopt});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().to_string(), "leaving " + target.string() + " alone: it is a symbolic link");
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_EQ(listing(dir_), "result.json victim");
}

TEST_F(OutcomeFile, FailedRenameRemovesTheTemporaryAndKeepsTheTarget) {
  const fs::path target = dir_ / "result.json";
  // A non-empty directory in the target's place makes the final rename fail with EISDIR.
  fs::create_directory(target);
  std::ofstream(target / "inside") << "x";

  const orvane_core::base::Status status = write_outcome(target, {"1.0.0", true, std::nullopt});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().os_code(), EISDIR);
  EXPECT_EQ(listing(dir_), "result.json");
  EXPECT_EQ(read_file(target / "inside"), "x");
}

TEST_F(OutcomeFile, MissingDirectoryIsTheOpenError) {
  // The parent directory does not exist, so the open fails and its ENOENT text is returned
  // unchanged.
  const orvane_core::base::Status status = write_outcome(dir_ / "absent" / "result.json", {"1", true, {}});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().to_string(), "No such file or directory (os error 2)");
}

// A file-size limit makes the write fail part-way; the half-written temporary
// must not stay behind and the previous record must survive.
TEST_F(OutcomeFile, FailedWriteRemovesTheTemporaryAndKeepsTheTarget) {
  const fs::path target = dir_ / "result.json";
  std::ofstream(target) << "previous";
  // EXPECT_EXIT runs the write in a child process, so the file-size limit never applies to this
  // test process.
  EXPECT_EXIT(write_under_a_tiny_file_size_limit(target), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(target), "previous");
  EXPECT_EQ(listing(dir_), "result.json");
}

}  // namespace
