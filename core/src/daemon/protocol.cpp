#include "orvane_core/daemon/protocol.h"

#include <sys/socket.h>
#include <sys/uio.h>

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

}  // namespace

base::Status write_frame(int fd, std::uint8_t kind, std::span<const std::uint8_t> payload) {
  return detail::write_frame_with(writer_of(fd), kind, payload);
}

base::Status write_frames(int fd, std::span<const std::uint8_t> frames) {
  return detail::write_frames_with(writer_of(fd), frames);
}

base::Status write_frame(int fd, std::uint8_t kind, std::string_view payload) {
  return write_frame(fd, kind,
                     std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                                   payload.size()));
}

base::Result<Frame> read_frame(int fd) {
  return detail::read_frame_with([fd](const iovec* buffers, int count) { return ::readv(fd, buffers, count); });
}

}  // namespace orvane_core::daemon::protocol
