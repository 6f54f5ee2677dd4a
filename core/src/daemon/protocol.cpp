#include "orvane_core/daemon/protocol.h"

#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

#include "orvane_core/daemon/frame_io.h"

namespace orvane_core::daemon::protocol {

namespace {

// Gathered writes on a socket or, where the descriptor is not one, a pipe.
detail::Transfer writer_of(int fd) {
  return [fd, is_socket = true](const iovec* buffers, int count) mutable -> ssize_t {
    if (is_socket) {
      msghdr message{};
      message.msg_iov = const_cast<iovec*>(buffers);
      message.msg_iovlen = static_cast<std::size_t>(count);
      // MSG_NOSIGNAL: a vanished peer must come back as an error, not SIGPIPE.
      ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
      if (n >= 0 || errno != ENOTSOCK) return n;
      is_socket = false;
    }
    return ::writev(fd, buffers, count);
  };
}

// Waits until `fd` takes more bytes; false once the deadline has passed.
bool wait_writable(int fd, WriteDeadline deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 3'600'000)));
    if (n < 0 && errno != EINTR) return true;  // the write that follows reports it
    // Hang-ups and errors count as writable too, for the same reason.
    if (n > 0) return true;
  }
}

// Writes that never block past the deadline: each one takes what the socket
// has room for at once, and waits for room only until the deadline.
detail::Transfer bounded_writer_of(int fd, WriteDeadline deadline) {
  return [fd, deadline, is_socket = true](const iovec* buffers, int count) mutable -> ssize_t {
    for (;;) {
      ssize_t n;
      if (is_socket) {
        msghdr message{};
        message.msg_iov = const_cast<iovec*>(buffers);
        message.msg_iovlen = static_cast<std::size_t>(count);
        n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == ENOTSOCK) {
          is_socket = false;
          continue;
        }
      } else {
        // A pipe that polls writable has room for PIPE_BUF bytes, so a write
        // no longer than that does not block.
        iovec first = buffers[0];
        first.iov_len = std::min<std::size_t>(first.iov_len, PIPE_BUF);
        if (!wait_writable(fd, deadline)) {
          errno = ETIMEDOUT;
          return -1;
        }
        n = ::writev(fd, &first, 1);
      }
      if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
      if (!wait_writable(fd, deadline)) {
        errno = ETIMEDOUT;
        return -1;
      }
    }
  };
}

}  // namespace

base::Status write_frame(int fd, std::uint8_t kind, std::span<const std::uint8_t> payload) {
  return detail::write_frame_with(writer_of(fd), kind, payload);
}

base::Status write_frames(int fd, std::span<const std::uint8_t> frames) {
  return detail::write_frames_with(writer_of(fd), frames);
}

base::Status write_frame_before(int fd, std::uint8_t kind, std::span<const std::uint8_t> payload,
                                std::optional<WriteDeadline> deadline) {
  if (!deadline) return write_frame(fd, kind, payload);
  return detail::write_frame_with(bounded_writer_of(fd, *deadline), kind, payload);
}

base::Status write_frames_before(int fd, std::span<const std::uint8_t> frames, std::optional<WriteDeadline> deadline) {
  if (!deadline) return write_frames(fd, frames);
  return detail::write_frames_with(bounded_writer_of(fd, *deadline), frames);
}

base::Status write_frame(int fd, std::uint8_t kind, std::string_view payload) {
  return write_frame(
      fd, kind, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
}

base::Result<Frame> read_frame(int fd) {
  return detail::read_frame_with([fd](const iovec* buffers, int count) { return ::readv(fd, buffers, count); });
}

}  // namespace orvane_core::daemon::protocol
