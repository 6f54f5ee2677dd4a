#pragma once
// Debug texts: how records, enumerations, texts, optional values, lists and
// identifiers are shown to people inside messages.

#include <string>
#include <string_view>

namespace orvane_core::base::debug {

// A text in double quotes; a quote and a backslash get a backslash, tab,
// carriage return, line feed and NUL show as \t \r \n \0, other non-printable
// characters as \u{hex}. Bytes that are not UTF-8 show as U+FFFD.
std::string quote(std::string_view text);
void append_quoted(std::string& out, std::string_view text);

}  // namespace orvane_core::base::debug
