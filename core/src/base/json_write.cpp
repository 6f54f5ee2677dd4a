/*
 * Writes JSON text into a caller's std::string: strings with the escapes the table below marks,
 * integers through std::to_chars, and floats as null when not finite or as shortest digits laid
 * out by the float_text helpers. Writer's string, text and key build on write_string. text and key
 * first check UTF-8 and record a failure through fail. string calls string_size only when the text
 * might take the output past `held`, so string_size must predict exactly the bytes write_string
 * appends.
 */
#include "orvane_core/base/json_write.h"

#include <charconv>
#include <cmath>

#include "float_text.h"
#include "orvane_core/base/unicode.h"

namespace orvane_core::base::json {
namespace {

// 0 for bytes written as they are; otherwise the letter after the backslash,
// or 'u' for a \u00xx escape.
constexpr auto make_escape_table() {
  struct Table {
    char v[256];
  } t{};
  for (int c = 0; c < 0x20; ++c) t.v[c] = 'u';
  t.v[0x08] = 'b';
  t.v[0x09] = 't';
  t.v[0x0A] = 'n';
  t.v[0x0C] = 'f';
  t.v[0x0D] = 'r';
  t.v[0x22] = '"';
  t.v[0x5C] = '\\';
  return t;
}
constexpr auto ESCAPE = make_escape_table();

template <class F>
void write_float(std::string& out, F value, int max_point, int min_point) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The sign is written apart from the digits, so negative zero comes out as -0.0 rather than 0.0.
  if (std::signbit(value)) out += '-';
  F magnitude = std::fabs(value);
  if (magnitude == 0) {
    out += "0.0";
    return;
  }
  detail::append_json_layout(out, detail::shortest_digits(magnitude), max_point, min_point);
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
  out += '"';
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;
  for (; p < end; ++p) {
    char e = ESCAPE.v[static_cast<unsigned char>(*p)];
    if (e == 0) continue;
    out.append(run, p);
    out += '\\';
    out += e;
    if (e == 'u') {
      static constexpr char HEX[] = "0123456789abcdef";
      unsigned char c = static_cast<unsigned char>(*p);
      out += "00";
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    }
    run = p + 1;
  }
  out.append(run, end);
  out += '"';
}

std::size_t string_size(std::string_view text) {
  std::size_t size = 2 + text.size();
  for (const char c : text) {
    const char e = ESCAPE.v[static_cast<unsigned char>(c)];
    if (e != 0) size += e == 'u' ? 5 : 1;
  }
  return size;
}

void Writer::string(std::string_view text) {
  // An escape takes at most six bytes (\u00xx) for one: a text that cannot
  // pass `held` even so is written without being walked twice.
  const bool may_pass_held = out.size() + 2 + 6 * text.size() > held;
  if (!may_pass_held || !let_go_past_held(string_size(text))) write_string(out, text);
}

void Writer::text(std::string_view text, const char* invalid) {
  if (unicode::is_valid_utf8(text)) return string(text);
  out += "null";
  fail(invalid);
}

void Writer::key(std::string_view text) {
  const bool valid = unicode::is_valid_utf8(text);
  if (!valid) fail(INVALID_UTF8_TEXT);
  // An invalid key is recorded as a failure and an empty key is written in its place, so a string
  // still comes before the colon.
  string(valid ? text : std::string_view());
  out += ':';
}

void write_u64(std::string& out, std::uint64_t value) {
  // 24 bytes hold the 20 digits of the largest uint64_t, or 19 digits and a sign for int64_t.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void write_i64(std::string& out, std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void write_f32(std::string& out, float value) { write_float(out, value, 13, -6); }
void write_f64(std::string& out, double value) { write_float(out, value, 16, -5); }

}  // namespace orvane_core::base::json
