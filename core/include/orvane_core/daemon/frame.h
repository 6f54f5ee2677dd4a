#pragma once
// Frames as values: the unit of every connection to a server, and the JSON
// payload helpers every message uses. Reading and writing them on a stream is
// in protocol.h.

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
