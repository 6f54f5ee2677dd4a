#pragma once
// Shortest round-trip digits of a float, shared by the JSON writer and the
// debug formatter, which lay them out differently.

#include <charconv>
#include <cstdlib>
#include <string>

namespace orvane_core::base::detail {

// A finite, non-zero magnitude as digits d1..dn and the exponent e such that
// the value is 0.d1..dn times ten to the e.
struct ShortestDigits {
  char digits[32];
  int length = 0;
  int point = 0;  // e above
};

template <class F>
ShortestDigits shortest_digits(F magnitude) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf - 1, magnitude, std::chars_format::scientific);
  *res.ptr = '\0';
  ShortestDigits out;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') out.digits[out.length++] = *p;
  int exponent = std::atoi(p + 1);
  out.point = exponent + 1;
  return out;
}

inline void append_exponent(std::string& out, int exponent) {
  if (exponent < 0) {
    out += '-';
    exponent = -exponent;
  }
  out += std::to_string(exponent);
}

// The layout of the JSON writer: plain decimals for moderate magnitudes,
// "1e30" and "1.5e-7" beyond them; `max_point` and `min_point` differ
// between 32- and 64-bit floats.
inline void append_json_layout(std::string& out, const ShortestDigits& d, int max_point, int min_point) {
  const int length = d.length;
  const int kk = d.point;
  const int k = kk - length;
  if (0 <= k && kk <= max_point) {
    out.append(d.digits, length);
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= max_point) {
    out.append(d.digits, kk);
    out += '.';
    out.append(d.digits + kk, length - kk);
  } else if (min_point < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(d.digits, length);
  } else {
    out += d.digits[0];
    if (length > 1) {
      out += '.';
      out.append(d.digits + 1, length - 1);
    }
    out += 'e';
    append_exponent(out, kk - 1);
  }
}

}  // namespace orvane_core::base::detail
