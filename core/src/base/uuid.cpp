/*
 * Parses and formats 16-byte UUIDs and makes random version 4 ones. parse picks the text form by
 * its length alone: 32 bare digits, 36 hyphenated, 38 braced, or 45 with the urn prefix. It then
 * hands the digit part to parse_digits, and to_string writes the lowercase hyphenated form that
 * parse accepts back. new_v4 takes its bytes from getrandom, then from /dev/urandom, and only then
 * from a clock-seeded generator, before stamping the version and variant bits.
 */
#include "orvane_core/base/uuid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "orvane_core/base/fd.h"

namespace orvane_core::base {
namespace {

constexpr std::size_t HYPHENATED_LENGTH = 36;
constexpr std::string_view URN_PREFIX = "urn:uuid:";

// Returns -1 for anything that is not a hex digit, so one negative check covers both digits of a
// byte.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 32 hex digits, skipping hyphens at exactly the positions where the
// hyphenated form has them.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    // Byte indices 4, 6, 8 and 10 start new groups, so the hyphens sit at characters 8, 13, 18 and
    // 23 of the 36-character form. The caller has already fixed the length, so text[pos + 1] stays
    // in range.
    if (hyphenated && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (text[pos] != '-') return std::nullopt;
      ++pos;
    }
    const int high = hex_value(text[pos]);
    const int low = hex_value(text[pos + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For example, "a7" gives 10 << 4 | 7 = 0xa7.
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    pos += 2;
  }
  return Uuid(bytes);
}

bool fill_from_getrandom(std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // Short reads are added up until all bytes are filled and EINTR is retried. Any other error,
    // or a zero return, fails so that /dev/urandom is tried next.
    const ssize_t n = ::getrandom(out + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool fill_from_urandom(std::uint8_t* out, std::size_t size) {
  // The descriptor is closed on every return path, including a failed read.
  const UniqueFd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd.get(), out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Only reached when the kernel offers no randomness at all (no getrandom, no
// /dev/urandom): ids must still be made, and they need only differ.
void fill_from_clock(std::uint8_t* out, std::size_t size) {
  // Shared across calls, so two ids made within the same clock tick still start from different
  // states.
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t state = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                        (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1);
  // With 16 bytes this runs twice, copying 8 bytes each time; the min covers a size that is not a
  // multiple of 8.
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t word = splitmix64(state);
    std::memcpy(out + i, &word, std::min<std::size_t>(8, size - i));
  }
}

}  // namespace

// Only the length chooses the form; the braces and the prefix are then checked, and anything else
// is refused.
std::optional<Uuid> Uuid::parse(std::string_view text) {
  switch (text.size()) {
    case 32: return parse_digits(text, false);
    case HYPHENATED_LENGTH: return parse_digits(text, true);
    case HYPHENATED_LENGTH + 2:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits(text.substr(1, HYPHENATED_LENGTH), true);
    // 9 prefix characters plus 36 gives 45.
    case HYPHENATED_LENGTH + URN_PREFIX.size():
      if (!text.starts_with(URN_PREFIX)) return std::nullopt;
      return parse_digits(text.substr(URN_PREFIX.size()), true);
    default: return std::nullopt;
  }
}

Uuid Uuid::new_v4() {
  std::array<std::uint8_t, 16> bytes{};
  // Short-circuit order: /dev/urandom is read only when getrandom fails, and its bytes overwrite
  // any partial fill.
  if (!fill_from_getrandom(bytes.data(), bytes.size()) && !fill_from_urandom(bytes.data(), bytes.size())) {
    fill_from_clock(bytes.data(), bytes.size());
  }
  // Keeps the low nibble and sets the version to 4, so 0xFF becomes 0x4F. The next line sets the
  // top two bits of byte 8 to 10, so 0xFF becomes 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes);
}

bool Uuid::is_nil() const {
  for (std::uint8_t b : bytes_) {
    if (b != 0) return false;
  }
  return true;
}

std::string Uuid::to_string() const {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(HYPHENATED_LENGTH);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // Hyphens go before the same byte indices that parse_digits skips.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(DIGITS[bytes_[i] >> 4]);
    out.push_back(DIGITS[bytes_[i] & 0x0F]);
  }
  return out;
}

}  // namespace orvane_core::base
