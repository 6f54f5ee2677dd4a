// A signal that lands while a frame operation is blocked inside the system
// call must not fail the operation. The handler is installed without
// SA_RESTART so the kernel really returns EINTR (or a short count).

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "orvane_core/base/fd.h"
#include "orvane_core/daemon/protocol.h"
#include "support/eventually.h"

namespace orvane_core::daemon::protocol {
namespace {

using base::UniqueFd;

std::atomic<int> signals_seen{0};
extern "C" void count_signal(int) { signals_seen.fetch_add(1); }

class InterruptingHandler {
 public:
  InterruptingHandler() {
    struct sigaction action {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, &previous_);
    signals_seen = 0;
  }
  ~InterruptingHandler() { sigaction(SIGUSR1, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

pid_t current_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Waits (bounded) until thread `tid` sleeps inside system call `number`.
bool blocked_in(pid_t tid, long number) {
  const std::string file = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  return testing::eventually(
      [&] {
        std::ifstream in(file);
        std::string first;
        return in >> first && first != "running" && std::stol(first) == number;
      },
      testing::OBSERVE_LIMIT, std::chrono::milliseconds(1));
}

void interrupt(std::thread& thread, int count_after) {
  ::pthread_kill(thread.native_handle(), SIGUSR1);
  while (signals_seen.load() < count_after) ::usleep(100);
}

TEST(FrameInterrupt, SignalDuringABlockedReadIsRetried) {
  InterruptingHandler handler;
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  UniqueFd writer_end(fds[0]), reader_end(fds[1]);

  std::promise<pid_t> tid;
  base::Result<Frame> frame = base::fail(base::ErrorKind::Other, "not read");
  std::thread reader([&] {
    tid.set_value(current_tid());
    frame = read_frame(reader_end.get());
  });
  pid_t reader_tid = tid.get_future().get();
  ASSERT_TRUE(blocked_in(reader_tid, SYS_readv));
  interrupt(reader, 1);
  // Blocked again in the same read means the interruption was taken as a retry.
  bool retried = blocked_in(reader_tid, SYS_readv);
  ASSERT_TRUE(write_frame(writer_end.get(), 5, std::string_view("after")));
  reader.join();
  ASSERT_TRUE(retried);
  ASSERT_TRUE(frame) << frame.error().to_string();
  EXPECT_EQ(frame->kind, 5);
  EXPECT_EQ(std::string(frame->payload.begin(), frame->payload.end()), "after");
}

TEST(FrameInterrupt, SignalsDuringABlockedWriteDoNotBreakTheFrame) {
  InterruptingHandler handler;
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  UniqueFd writer_end(fds[0]), reader_end(fds[1]);
  int small = 4096;
  ASSERT_EQ(::setsockopt(writer_end.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);

  // Fill the socket so the frame's first call blocks before moving a byte.
  std::string filler_chunk(1024, 'f');
  std::size_t filled = 0;
  ssize_t n;
  while ((n = ::send(writer_end.get(), filler_chunk.data(), filler_chunk.size(), MSG_DONTWAIT)) > 0) {
    filled += static_cast<std::size_t>(n);
  }
  ASSERT_GT(filled, 0u);

  std::vector<std::uint8_t> payload(256 * 1024);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i % 251);
  std::promise<pid_t> tid;
  base::Status written = base::fail(base::ErrorKind::Other, "not written");
  std::thread writer([&] {
    tid.set_value(current_tid());
    written = write_frame(writer_end.get(), 8, payload);
  });
  pid_t writer_tid = tid.get_future().get();

  ASSERT_TRUE(blocked_in(writer_tid, SYS_sendmsg));
  interrupt(writer, 1);  // nothing moved yet: EINTR
  ASSERT_TRUE(blocked_in(writer_tid, SYS_sendmsg));

  // Let part of the frame through, then interrupt again: a short count.
  std::string sink(filled, '\0');
  ASSERT_EQ(::recv(reader_end.get(), sink.data(), filled, MSG_WAITALL), static_cast<ssize_t>(filled));
  ASSERT_TRUE(blocked_in(writer_tid, SYS_sendmsg));
  interrupt(writer, 2);

  auto frame = read_frame(reader_end.get());
  writer.join();
  ASSERT_TRUE(written) << written.error().to_string();
  ASSERT_TRUE(frame) << frame.error().to_string();
  EXPECT_EQ(frame->kind, 8);
  EXPECT_TRUE(frame->payload == payload);
}

}  // namespace
}  // namespace orvane_core::daemon::protocol
