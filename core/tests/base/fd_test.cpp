/*
 * Checks that UniqueFd keeps one owner through moves by construction and by assignment, that only
 * the last owner closes, and that release leaves the descriptor open until reset closes it.
 */
#include "orvane_core/base/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace orvane_core::base {
namespace {

// F_GETFD fails with -1 once the number names no open descriptor.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, OwnershipMovesAndTheLastOwnerCloses) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd keep(fds[1]);
  int raw = fds[0];
  {
    UniqueFd first(raw);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    UniqueFd third;
    third = std::move(second);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  int released = keep.release();
  EXPECT_FALSE(keep.valid());
  EXPECT_TRUE(is_open(released));
  keep.reset(released);
  keep.reset();
  EXPECT_FALSE(is_open(released));
}

}  // namespace
}  // namespace orvane_core::base
