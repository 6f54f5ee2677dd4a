/*
 * Reads and removes the daemon's pid record in the config directory. Reading goes file, then
 * bytes, then number: at most PID_TEXT_LIMIT bytes of a regular file, which must be valid UTF-8
 * and, once trimmed, a decimal number. Every failure, from a missing file to bad text, comes back
 * as nullopt rather than an error. The overloads without a directory first look up config_dir()
 * and do nothing when there is none.
 */
#include "orvane_core/daemon/pidfile.h"

#include "orvane_core/base/file_io.h"
#include "orvane_core/base/log.h"
#include "orvane_core/base/own_file.h"
#include "orvane_core/base/unicode.h"
#include "orvane_core/core/config_dir.h"

namespace orvane_core::daemon::pidfile {
namespace fs = std::filesystem;

// The bytes are trimmed before parsing, so whatever trim strips may surround the number without
// making it invalid.
std::optional<std::uint32_t> parse(std::string_view bytes) {
  if (!base::unicode::is_valid_utf8(bytes)) return std::nullopt;
  return parse_number(base::unicode::trim(bytes));
}

// One leading '+' is allowed and leading zeros are kept, so "+007" gives 7. A bare "+" or "-5"
// gives nullopt. The sum is built in 64 bits and checked after each digit, so "4294967296" is
// refused at its last digit instead of wrapping.
std::optional<std::uint32_t> parse_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> read_at(const fs::path& file) {
  base::Result<base::FileContents> contents = base::read_regular_file(file, PID_TEXT_LIMIT);
  if (!contents) return std::nullopt;
  return parse(contents->bytes);
}

std::optional<std::uint32_t> read(const fs::path& config_dir) { return read_at(config_dir / PID_FILE_NAME); }

std::optional<std::uint32_t> read() {
  std::optional<fs::path> dir = core::config::config_dir();
  if (!dir) return std::nullopt;
  return pidfile::read(*dir);
}

// A failed removal is only logged as a warning and never reaches the caller.
void remove(const fs::path& config_dir) {
  if (auto removed = base::remove_own_file(config_dir / PID_FILE_NAME); !removed) {
    base::log::warn("orvane_core::daemon::pidfile", "{}", removed.error().to_string());
  }
}

void remove() {
  if (std::optional<fs::path> dir = core::config::config_dir()) pidfile::remove(*dir);
}

}  // namespace orvane_core::daemon::pidfile
