#pragma once
// Frames: the unit of every connection to a server. On the wire a frame is the
// payload length (u32, little-endian), one kind byte, then the payload.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "orvane_core/base/error.h"

namespace orvane_core::daemon::protocol {

// The largest payload accepted in either direction (64 MiB).
inline constexpr std::size_t MAX_FRAME = std::size_t{1} << 26;

struct Frame {
  std::uint8_t kind = 0;
  std::vector<std::uint8_t> payload;
};

// Writes one whole frame with one gather write per system call, resuming after
// short writes. After a failure part of the frame may be on the stream already,
// so the caller must drop the connection.
base::Status write_frame(int fd, std::uint8_t kind, std::span<const std::uint8_t> payload);
base::Status write_frame(int fd, std::uint8_t kind, std::string_view payload);

// Reads exactly one frame. A receive time-out set on the socket surfaces as the
// system's error; the stream position is undefined after any failure.
base::Result<Frame> read_frame(int fd);

}  // namespace orvane_core::daemon::protocol
