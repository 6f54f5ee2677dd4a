#pragma once
// 128-bit UUIDs: the four standard text forms are read, the 36-character
// lower-case hyphenated form is written.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane_core::base {

class Uuid {
 public:
  constexpr Uuid() = default;
  explicit constexpr Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // Accepts 32 hex digits, the hyphenated 8-4-4-4-12 form, that form in
  // braces, and "urn:uuid:" followed by it; digits of either case.
  static std::optional<Uuid> parse(std::string_view text);
  // A random version-4 UUID from the operating system's random source.
  static Uuid new_v4();

  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  bool is_nil() const;
  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case.
  std::string to_string() const;

  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace orvane_core::base
