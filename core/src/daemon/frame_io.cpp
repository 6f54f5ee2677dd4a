#include "orvane_core/daemon/frame_io.h"

#include <cerrno>

namespace orvane_core::daemon::protocol::detail {
namespace {

using base::ErrorKind;

constexpr std::size_t HEADER_LEN = 4;

// Drops the first `done` bytes of the buffers: whole buffers first, then the
// part of the buffer in which the transfer stopped. Empty buffers are dropped
// too, so `count` reaching 0 means everything has been moved.
void skip(iovec*& buffers, int& count, std::size_t done) {
  while (count > 0 && done >= buffers->iov_len) {
    done -= buffers->iov_len;
    ++buffers;
    --count;
  }
  if (count > 0) {
    buffers->iov_base = static_cast<char*>(buffers->iov_base) + done;
    buffers->iov_len -= done;
  }
}

base::Status transfer_all(const Transfer& transfer, iovec* buffers, int count, ErrorKind short_kind,
                          const char* short_message) {
  skip(buffers, count, 0);
  while (count > 0) {
    ssize_t n = transfer(buffers, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail_last_os();
    }
    if (n == 0) return base::fail(short_kind, short_message);
    skip(buffers, count, static_cast<std::size_t>(n));
  }
  return {};
}

base::Status read_exact(const Transfer& read_some, iovec* buffers, int count) {
  return transfer_all(read_some, buffers, count, ErrorKind::UnexpectedEof, "failed to fill whole buffer");
}

base::Error too_large() { return base::Error(ErrorKind::InvalidData, "frame payload exceeds MAX_FRAME"); }

}  // namespace

base::Status write_frame_with(const Transfer& write_some, std::uint8_t kind,
                              std::span<const std::uint8_t> payload) {
  if (payload.size() > MAX_FRAME) return base::fail(too_large());
  auto len = static_cast<std::uint32_t>(payload.size());
  std::uint8_t header[HEADER_LEN + 1] = {
      static_cast<std::uint8_t>(len),       static_cast<std::uint8_t>(len >> 8),
      static_cast<std::uint8_t>(len >> 16), static_cast<std::uint8_t>(len >> 24), kind};
  // The payload goes out from where it lies; it is never copied behind the header.
  iovec buffers[2] = {{header, sizeof header},
                      {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
  return transfer_all(write_some, buffers, 2, ErrorKind::WriteZero, "the frame could not be written in full");
}

base::Result<Frame> read_frame_with(const Transfer& read_some) {
  std::uint8_t header[HEADER_LEN];
  iovec length_buffer{header, sizeof header};
  ORVANE_TRY(read_exact(read_some, &length_buffer, 1));
  std::uint32_t len = std::uint32_t{header[0]} | (std::uint32_t{header[1]} << 8) |
                      (std::uint32_t{header[2]} << 16) | (std::uint32_t{header[3]} << 24);
  // Refused before anything is allocated or the kind byte is consumed.
  if (len > MAX_FRAME) return base::fail(too_large());

  Frame frame;
  frame.payload.resize(len);
  iovec rest[2] = {{&frame.kind, 1}, {frame.payload.data(), frame.payload.size()}};
  ORVANE_TRY(read_exact(read_some, rest, 2));
  return frame;
}

}  // namespace orvane_core::daemon::protocol::detail
