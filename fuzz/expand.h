#pragma once
// Large inputs from small ones: an input that starts with the byte 0xFF is
// read as a pattern, `FF n1 n2 head 00 unit 00 tail`, and stands for the head,
// the unit repeated (n1 * 256 + n2) * 16 + 1 times, and the tail, up to 4 MiB.
// So the search reaches the paths of long lists, long texts and deep
// structures without ever holding such an input itself.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane_fuzz {

inline constexpr std::size_t EXPANDED_MAX = std::size_t{4} << 20;

inline std::optional<std::string> expand(std::span<const std::uint8_t> input) {
  if (input.size() < 3 || input[0] != 0xFF) return std::nullopt;
  const std::size_t times = (std::size_t{input[1]} * 256 + input[2]) * 16 + 1;
  std::string_view rest(reinterpret_cast<const char*>(input.data()) + 3, input.size() - 3);
  auto take = [&rest] {
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    std::string_view part = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    return part;
  };
  const std::string_view head = take();
  const std::string_view unit = take();
  const std::string_view tail = rest;
  std::string out(head);
  if (!unit.empty()) {
    const std::size_t room = EXPANDED_MAX > out.size() + tail.size() ? EXPANDED_MAX - out.size() - tail.size() : 0;
    const std::size_t count = std::min(times, room / unit.size());
    out.reserve(out.size() + count * unit.size() + tail.size());
    for (std::size_t i = 0; i < count; ++i) out += unit;
  }
  out += tail;
  return out;
}

}  // namespace orvane_fuzz
