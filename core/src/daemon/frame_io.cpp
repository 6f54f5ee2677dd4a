#include "orvane_core/daemon/frame_io.h"

#include <algorithm>
#include <array>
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

base::Status write_all(const Transfer& write_some, iovec* buffers, int count) {
  return transfer_all(write_some, buffers, count, ErrorKind::WriteZero, "the frame could not be written in full");
}

std::uint32_t length_of(const std::uint8_t* header) {
  return std::uint32_t{header[0]} | (std::uint32_t{header[1]} << 8) | (std::uint32_t{header[2]} << 16) |
         (std::uint32_t{header[3]} << 24);
}

}  // namespace

// Shared with append_frame below.
using FrameHeader = std::array<std::uint8_t, HEADER_LEN + 1>;

// The payload's length (u32, little-endian), then the kind.
FrameHeader frame_header(std::uint8_t kind, std::size_t payload_len) {
  auto len = static_cast<std::uint32_t>(payload_len);
  return {static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len >> 16),
          static_cast<std::uint8_t>(len >> 24), kind};
}

base::Error too_large() { return base::Error(ErrorKind::InvalidData, "frame payload exceeds MAX_FRAME"); }

base::Status write_frame_with(const Transfer& write_some, std::uint8_t kind, std::span<const std::uint8_t> payload) {
  if (payload.size() > MAX_FRAME) return base::fail(too_large());
  FrameHeader header = frame_header(kind, payload.size());
  // The payload goes out from where it lies; it is never copied behind the header.
  iovec buffers[2] = {{header.data(), header.size()}, {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
  return write_all(write_some, buffers, 2);
}

base::Status write_frames_with(const Transfer& write_some, std::span<const std::uint8_t> frames) {
  iovec buffer{const_cast<std::uint8_t*>(frames.data()), frames.size()};
  return write_all(write_some, &buffer, 1);
}

base::Result<Frame> read_frame_with(const Transfer& read_some) {
  std::uint8_t header[HEADER_LEN];
  iovec length_buffer{header, sizeof header};
  ORVANE_TRY(read_exact(read_some, &length_buffer, 1));
  std::uint32_t len = length_of(header);
  // Refused before anything is allocated or the kind byte is consumed.
  if (len > MAX_FRAME) return base::fail(too_large());

  Frame frame;
  frame.payload.resize(len);
  iovec rest[2] = {{&frame.kind, 1}, {frame.payload.data(), frame.payload.size()}};
  ORVANE_TRY(read_exact(read_some, rest, 2));
  return frame;
}

BufferedFrameReader::BufferedFrameReader(Transfer read_some, std::size_t buffer_size)
    : read_some_(std::move(read_some)), buffer_size_(std::max(buffer_size, HEADER_LEN + 1)), buffer_(buffer_size_) {}

base::Result<FrameView> BufferedFrameReader::next() {
  ORVANE_TRY(fill(HEADER_LEN));
  std::uint32_t len = length_of(buffer_.data() + begin_);
  // Refused before the buffer grows for it.
  if (len > MAX_FRAME) return base::fail(too_large());
  const std::size_t whole = HEADER_LEN + 1 + std::size_t{len};
  ORVANE_TRY(fill(whole));
  FrameView view{buffer_[begin_ + HEADER_LEN], {buffer_.data() + begin_ + HEADER_LEN + 1, len}};
  begin_ += whole;
  return view;
}

void BufferedFrameReader::release_spent() {
  const std::size_t unread = end_ - begin_;
  if (buffer_.size() <= buffer_size_ || unread > buffer_size_) return;
  std::vector<std::uint8_t> smaller(buffer_size_);
  std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_), buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
            smaller.begin());
  buffer_.swap(smaller);
  begin_ = 0;
  end_ = unread;
}

// Makes at least `wanted` unread bytes lie in the buffer, reading as much as
// the stream has ready each time.
base::Status BufferedFrameReader::fill(std::size_t wanted) {
  if (end_ - begin_ >= wanted) return {};
  if (begin_ == end_) {
    begin_ = end_ = 0;
    // A buffer grown for one large frame goes back to its usual size.
    if (buffer_.size() > buffer_size_ && wanted <= buffer_size_) {
      buffer_.resize(buffer_size_);
      buffer_.shrink_to_fit();
    }
  }
  if (buffer_.size() - begin_ < wanted) {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
    end_ -= begin_;
    begin_ = 0;
    if (buffer_.size() < wanted) buffer_.resize(wanted);
  }
  while (end_ - begin_ < wanted) {
    iovec free_space{buffer_.data() + end_, buffer_.size() - end_};
    ssize_t n = read_some_(&free_space, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail_last_os();
    }
    if (n == 0) return base::fail(ErrorKind::UnexpectedEof, "failed to fill whole buffer");
    end_ += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace orvane_core::daemon::protocol::detail

namespace orvane_core::daemon::protocol {

base::Status append_frame(std::vector<std::uint8_t>& out, std::uint8_t kind, std::span<const std::uint8_t> payload) {
  if (payload.size() > MAX_FRAME) return base::fail(detail::too_large());
  detail::FrameHeader header = detail::frame_header(kind, payload.size());
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return {};
}

}  // namespace orvane_core::daemon::protocol
