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

// A message whose decoding would take more memory than its budget (see
// base/json.h) fails with this, of kind Other.
inline constexpr std::string_view REPLY_TOO_LARGE = "the server's reply is too large to hold";

// Reads a payload that holds exactly one JSON value, such as a bare number
// (`from_json<std::uint64_t>`). Only JSON white space may surround it; every
// refusal is an InvalidData error with the reader's message and position,
// except a payload too large to hold (REPLY_TOO_LARGE).
template <class T>
base::Result<T> from_json(std::string_view payload) {
  auto value = base::json::from_text<T>(payload);
  if (!value && base::json::is_over_budget(value.error())) {
    return base::fail(base::ErrorKind::Other, std::string(REPLY_TOO_LARGE));
  }
  return value;
}
template <class T>
base::Result<T> from_json(std::span<const std::uint8_t> payload) {
  return from_json<T>(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

}  // namespace orvane_core::daemon::protocol
