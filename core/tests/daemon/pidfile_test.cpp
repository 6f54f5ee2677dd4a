#include "orvane_core/daemon/pidfile.h"

#include <sys/stat.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvane_core::daemon::pidfile {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(PidText, IsStrict) {
  const struct {
    std::string text;
    std::optional<std::uint32_t> pid;
  } cases[] = {
      {" 4242\n", 4242},
      {"+7", 7},
      {"007", 7},
      {"\u00a0\u2003 12\u3000\r\n", 12},  // Unicode white space, not only ASCII
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-7", std::nullopt},
      {"-0", std::nullopt},
      {"+", std::nullopt},
      {"++7", std::nullopt},
      {"42a", std::nullopt},
      {"4 2", std::nullopt},
      {"0x10", std::nullopt},
      {"", std::nullopt},
      {" \n\t", std::nullopt},
      {"\xff"
       "12",
       std::nullopt},
      {std::string("12\0", 3), std::nullopt},
      {"\u0661\u0662", std::nullopt},  // digits of another script
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.text), c.pid) << '"' << c.text << '"';
  }
}

TEST(PidFile, ReadsOnlyASmallRegularFile) {
  TempDir dir;
  const auto pid_file = dir / PID_FILE_NAME;
  EXPECT_EQ(pidfile::read(dir.path()), std::nullopt);

  write_file(pid_file, " 4242\n");
  EXPECT_EQ(pidfile::read(dir.path()), 4242u);

  // White space past the cap makes it too large to be a pid record.
  write_file(pid_file, "42" + std::string(PID_TEXT_LIMIT, ' '));
  EXPECT_EQ(pidfile::read(dir.path()), std::nullopt);
  write_file(pid_file, "42" + std::string(PID_TEXT_LIMIT - 2, ' '));
  EXPECT_EQ(pidfile::read(dir.path()), 42u);

  // A FIFO with no writer would block an ordinary open or read for ever.
  std::filesystem::remove(pid_file);
  ASSERT_EQ(::mkfifo(pid_file.c_str(), 0600), 0);
  EXPECT_EQ(pidfile::read(dir.path()), std::nullopt);

  std::filesystem::remove(pid_file);
  std::filesystem::create_directory(pid_file);
  EXPECT_EQ(pidfile::read(dir.path()), std::nullopt);
}

TEST(PidFile, RemoveDeletesTheRecordAndIgnoresItsAbsence) {
  TempDir dir;
  write_file(dir / PID_FILE_NAME, "12");
  pidfile::remove(dir.path());
  EXPECT_FALSE(std::filesystem::exists(dir / PID_FILE_NAME));
  pidfile::remove(dir.path());
  pidfile::remove(dir / "missing");

  // A link is not ours to remove, whatever it names.
  write_file(dir / "victim", "12");
  std::filesystem::create_symlink(dir / "victim", dir / PID_FILE_NAME);
  pidfile::remove(dir.path());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / PID_FILE_NAME));
  EXPECT_EQ(testing::read_file(dir / "victim"), "12");
}

}  // namespace
}  // namespace orvane_core::daemon::pidfile
