/*
 * Explains why a text failed to parse as a UUID and wraps Uuid in the JSON codec.
 * uuid_parse_failure strips a urn prefix or braces, then reports a wrong length, a missing hyphen
 * or a bad character, with its position counted in the original text. Both read paths call
 * Uuid::parse first and build their error from this explanation only when parsing fails. Both
 * write paths emit to_string.
 */
#include "orvane_core/base/uuid_codec.h"

#include <fmt/format.h>

namespace orvane_core::base {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string uuid_parse_failure(std::string_view text) {
  std::string_view body = text;
  std::size_t offset = 0;
  if (body.starts_with("urn:uuid:")) {
    // The 9 characters of the prefix; offset keeps the reported positions relative to the full
    // text.
    body.remove_prefix(9);
    offset = 9;
  } else if (body.size() == 38 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, 36);
    offset = 1;
  }
  // The message gives the length of the whole text, not of the stripped body.
  if (body.size() != 32 && body.size() != 36) {
    return fmt::format("invalid length: expected 32 hexadecimal digits, optionally with hyphens, found {} characters",
                       text.size());
  }
  const bool hyphenated = body.size() == 36;
  for (std::size_t i = 0; i < body.size(); ++i) {
    // Hyphen positions in the 36-character body match where to_string writes them.
    const bool hyphen_place = hyphenated && (i == 8 || i == 13 || i == 18 || i == 23);
    if (hyphen_place ? body[i] == '-' : is_hex(body[i])) continue;
    if (hyphen_place) return fmt::format("invalid group separator: expected `-` at {}", offset + i);
    return fmt::format("invalid character: expected a hexadecimal digit, found `{}` at {}", body[i], offset + i);
  }
  // Reached when every character looks valid but parse still refused, such as the prefix followed
  // by 32 bare digits.
  return "invalid UUID text";
}

namespace json {

Status Codec<Uuid>::read(const Value& v, Uuid& out, const ReadContext& cx) {
  // Only a JSON string is accepted; any other value type fails with the expected description.
  if (v.type() != Type::String) return fail(invalid_type(cx, v, "a formatted UUID string"));
  auto id = Uuid::parse(v.as_string());
  if (!id) return fail(read_error(cx, end_of(cx, v), "UUID parsing failed: " + uuid_parse_failure(v.as_string())));
  out = *id;
  return {};
}

// Streaming read: expects a quoted string after whitespace and reports a parse failure at the
// reader's position after the string.
bool Codec<Uuid>::read(Reader& r, Uuid& out) {
  r.skip_ws();
  if (r.at_end() || r.peek() != '"') return detail::refuse(r, "a formatted UUID string");
  std::string_view text;
  if (!r.read_key(text)) return false;
  auto id = Uuid::parse(text);
  if (!id) return r.fail_at(r.position(), "UUID parsing failed: " + uuid_parse_failure(text));
  out = *id;
  return true;
}

// Writes the lowercase hyphenated form as a JSON string.
void Codec<Uuid>::write(Writer& w, const Uuid& id) { write_string(w.out, id.to_string()); }

void Codec<Uuid>::debug(std::string& out, const Uuid& id) { out += id.to_string(); }

}  // namespace json
}  // namespace orvane_core::base
