#pragma once
// Frames: the unit of every connection to a server. On the wire a frame is the
// payload length (u32, little-endian), one kind byte, then the payload.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/base/record.h"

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

// The compact JSON text of a value, or an InvalidData error with the writer's
// message when it holds something JSON cannot carry (a path that is not UTF-8).
template <class T>
base::Result<std::string> to_json(const T& value) {
  return base::json::to_text(value);
}

// Reads a payload that holds exactly one JSON value, such as a bare number
// (`from_json<std::uint64_t>`). Only JSON white space may surround it; every
// refusal is an InvalidData error with the reader's message and position.
template <class T>
base::Result<T> from_json(std::span<const std::uint8_t> payload) {
  return base::json::from_text<T>(
      std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}
template <class T>
base::Result<T> from_json(std::string_view payload) {
  return base::json::from_text<T>(payload);
}

}  // namespace orvane_core::daemon::protocol
