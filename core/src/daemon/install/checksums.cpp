/*
 * Finds an asset's expected SHA-256 digest in a checksums text and compares it with a given digest
 * or with bytes hashed here. Each line reads as digest, white space, optional '*' marks, then the
 * file name. Blank lines, '#' comments and lines without white space are skipped. The first line
 * naming the asset decides: a bad digest there is a malformed entry, and no later line is tried.
 * Errors carry the asset and, for a mismatch, both digests in lowercase hex for
 * ChecksumError::message.
 */
#include "orvane_core/daemon/install/checksums.h"

#include <optional>

#include "orvane_core/base/debug.h"
#include "orvane_core/base/unicode.h"

namespace orvane_core::daemon::install::checksums {

namespace unicode = base::unicode;

namespace {

const char REFUSAL[] = "; refusing to install an unverified binary";

struct Span {
  std::size_t offset;
  std::size_t length;
};

// Steps through code points, so multi-byte Unicode white space also separates the fields, and its
// byte length is returned; invalid bytes are stepped over and never match.
std::optional<Span> first_white_space(std::string_view line) {
  std::size_t offset = 0;
  while (offset < line.size()) {
    const unicode::Decoded step = unicode::decode(line, offset);
    if (step.valid && unicode::is_white_space(step.code_point)) return Span{offset, step.length};
    offset += step.length;
  }
  return std::nullopt;
}

// -1 marks any character that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly 64 hexadecimal digits and nothing else: no signs, no blanks.
std::optional<Digest> parse_digest(std::string_view field) {
  Digest digest{};
  // The field must be exactly twice the digest's byte count.
  if (field.size() != digest.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = hex_value(field[2 * i]);
    const int low = hex_value(field[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For example, "a3" gives 10 * 16 + 3 = 163.
    digest[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return digest;
}

}  // namespace

std::string ChecksumError::message() const {
  if (const auto* missing = std::get_if<MissingEntry>(&value)) {
    return "checksums.txt has no entry for " + missing->asset + REFUSAL;
  }
  if (const auto* malformed = std::get_if<MalformedEntry>(&value)) {
    return "checksums.txt entry for " + malformed->asset + " is malformed (" + base::debug::quote(malformed->line) +
           ")" + REFUSAL;
  }
  const auto& mismatch = std::get<DigestMismatch>(value);
  return mismatch.asset + " failed sha256 verification: release says " + mismatch.expected + ", downloaded bytes are " +
         mismatch.actual + ". Install aborted; the downloaded asset was not installed";
}

ChecksumResult<Digest> expected_digest(std::string_view text, std::string_view asset) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The next line starts after the newline; a last line without one ends at the text's end.
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = next;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);

    const std::string_view content = unicode::trim_start(line);
    if (content.empty() || content.front() == '#') continue;

    // The gap is searched in the untrimmed line, so a line starting with white space has an empty
    // digest field and the rest of the line as its name.
    const std::optional<Span> gap = first_white_space(line);
    if (!gap) continue;
    const std::string_view digest_field = line.substr(0, gap->offset);
    std::string_view name = unicode::trim_start(line.substr(gap->offset + gap->length));
    while (!name.empty() && name.front() == '*') name.remove_prefix(1);
    // The name must match exactly, case included; trailing spaces are not trimmed.
    if (name != asset) continue;

    if (std::optional<Digest> digest = parse_digest(digest_field)) return *digest;
    // The line, with its line ending removed, is kept so that the message can quote it.
    return tl::unexpected(ChecksumError{ChecksumError::MalformedEntry{std::string(asset), std::string(line)}});
  }
  return tl::unexpected(ChecksumError{ChecksumError::MissingEntry{std::string(asset)}});
}

ChecksumResult<void> verify_digest(std::string_view text, std::string_view asset, const Digest& actual) {
  ChecksumResult<Digest> expected = expected_digest(text, asset);
  if (!expected) return tl::unexpected(std::move(expected).error());
  // The comparison is byte for byte, so letter case in the text does not matter once parsed.
  if (*expected == actual) return {};
  return tl::unexpected(
      ChecksumError{ChecksumError::DigestMismatch{std::string(asset), to_hex(*expected), to_hex(actual)}});
}

ChecksumResult<void> verify(std::string_view text, std::string_view asset, std::string_view bytes) {
  return verify_digest(text, asset, sha256(bytes));
}

std::string to_hex(const Digest& digest) {
  // Each byte gives two lowercase digits, high half first: 0x3f gives "3f".
  static const char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 0x0f];
  }
  return out;
}

}  // namespace orvane_core::daemon::install::checksums
