#include "orvane_core/daemon/singleton.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "daemon/seat_support.h"

namespace orvane_core::daemon::singleton {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HeldLock;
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
      {"5678\n", true, 5678},
      {"1", true, std::nullopt},
      {"0", true, std::nullopt},
      {"", true, std::nullopt},
      {"x", true, std::nullopt},
      {"5678", false, std::nullopt},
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
    EXPECT_LT(took, 10s);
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

}  // namespace
}  // namespace orvane_core::daemon::singleton
