#include "orvane_core/daemon/singleton.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "daemon/seat_support.h"
#include "orvane_core/base/file_io.h"
#include "support/log_capture.h"

namespace orvane_core::daemon::singleton {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HeldLock;
using testing::LogCapture;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(SeatHolder, IsThePidOfALockHeldByAnotherProcess) {
  TempDir dir;
  testing::Process holder = testing::start_seat_holder(dir.path());
  EXPECT_EQ(holder_pid(dir.path()), holder.upid());
  holder.end_input();
  ASSERT_TRUE(holder.wait());
  EXPECT_EQ(holder_pid(dir.path()), std::nullopt);
}

TEST(SeatHolder, NoPidUnlessTheLockIsHeldAndNamesOneOfTwoOrMore) {
  const struct {
    std::string content;
    bool held;
    std::optional<std::uint32_t> pid;
  } cases[] = {
      {"5678\n", true, 5678},   {"1", true, std::nullopt}, {"0", true, std::nullopt},
      {"", true, std::nullopt}, {"x", true, std::nullopt}, {"5678", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    TempDir dir;
    HeldLock lock(dir.path(), c.content);
    if (!c.held) lock.release();
    EXPECT_EQ(holder_pid(dir.path()), c.pid);
  }
  TempDir empty;
  EXPECT_EQ(holder_pid(empty.path()), std::nullopt);
}

// Whether a server starting now could take the seat.
bool seat_takeable(const fs::path& dir) {
  auto fd = base::open_fd(dir / LOCK_FILE_NAME, O_RDONLY);
  return fd && ::flock(fd->get(), LOCK_EX | LOCK_NB) == 0;
}

// What runs while the seat is free holds it, so that no server takes it
// meanwhile; while it is held, nothing runs.
TEST(WhileFree, HoldsTheFreeSeatForWhatItRuns) {
  TempDir dir;
  bool ran = false;
  EXPECT_TRUE(while_free(dir.path(), [&] { ran = true; }));
  EXPECT_TRUE(ran);

  write_file(dir / LOCK_FILE_NAME, "4242");
  ran = false;
  EXPECT_TRUE(while_free(dir.path(), [&] {
    ran = true;
    EXPECT_FALSE(seat_takeable(dir.path()));
  }));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(seat_takeable(dir.path()));

  HeldLock lock(dir.path(), "4242");
  ran = false;
  EXPECT_FALSE(while_free(dir.path(), [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(ClearRecord, EmptiesAFreeRecordAndNeverCreatesOne) {
  TempDir dir;
  clear_record_if_free(dir.path());
  EXPECT_FALSE(fs::exists(dir / LOCK_FILE_NAME));

  write_file(dir / LOCK_FILE_NAME, "4242");
  clear_record_if_free(dir.path());
  EXPECT_TRUE(fs::exists(dir / LOCK_FILE_NAME));
  EXPECT_EQ(read_file(dir / LOCK_FILE_NAME), "");
}

TEST(ClearRecord, WaitsABoundedTimeForTheLock) {
  TempDir dir;
  {
    // Held past the wait: the record stays.
    HeldLock lock(dir.path(), "4242");
    const auto start = std::chrono::steady_clock::now();
    clear_record_if_free(dir.path(), 200ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 30s);
    EXPECT_EQ(read_file(dir / LOCK_FILE_NAME), "4242");
  }
  {
    // Released within the wait: emptied.
    HeldLock lock(dir.path(), "4242");
    std::thread releaser([&] {
      std::this_thread::sleep_for(100ms);
      lock.release();
    });
    // A wait far longer than the release takes, however starved the machine.
    clear_record_if_free(dir.path(), 60s);
    releaser.join();
    EXPECT_EQ(read_file(dir / LOCK_FILE_NAME), "");
  }
}

// A link in the lock's place could lend the seat of another directory's
// server, or have emptying the record empty any file of ours.
TEST(SeatFiles, ALinkedLockHoldsNoSeatAndIsNeverEmptied) {
  TempDir dir;
  TempDir elsewhere;
  HeldLock lock(elsewhere.path(), "5678");
  fs::create_symlink(elsewhere / LOCK_FILE_NAME, dir / LOCK_FILE_NAME);
  EXPECT_EQ(holder_pid(dir.path()), std::nullopt);
  lock.release();

  LogCapture log;
  clear_record_if_free(dir.path());
  EXPECT_EQ(read_file(elsewhere / LOCK_FILE_NAME), "5678");
  EXPECT_TRUE(fs::is_symlink(dir / LOCK_FILE_NAME));
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"leaving " + (dir / LOCK_FILE_NAME).native() + " alone: it is a symbolic link"});

  // A second name of that file, made by a hard link, is no lock of ours either.
  fs::remove(dir / LOCK_FILE_NAME);
  fs::create_hard_link(elsewhere / LOCK_FILE_NAME, dir / LOCK_FILE_NAME);
  LogCapture hard_log;
  clear_record_if_free(dir.path());
  EXPECT_EQ(read_file(elsewhere / LOCK_FILE_NAME), "5678");
  EXPECT_EQ(hard_log.messages(),
            std::vector<std::string>{"leaving " + (dir / LOCK_FILE_NAME).native() + " alone: it has 2 hard links"});
}

TEST(SeatFiles, NothingIsEmptiedInADirectoryEveryUserMayWriteTo) {
  TempDir dir;
  write_file(dir / LOCK_FILE_NAME, "4242");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  LogCapture log;
  clear_record_if_free(dir.path());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
  EXPECT_EQ(read_file(dir / LOCK_FILE_NAME), "4242");
  EXPECT_EQ(log.messages(), std::vector<std::string>{"refusing to write in " + dir.path().native() +
                                                     ": every user may write to it (mode 0777)"});
}

}  // namespace
}  // namespace orvane_core::daemon::singleton
