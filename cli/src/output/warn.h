#pragma once
// A line of our own on standard error, for what a command says while it goes
// on or ends: written whatever the quiet option says.

#include <string_view>

namespace orvane::stdio {

// "orvane: ", the text and a line feed, in one write; failures are ignored.
// On a terminal the text's control characters are made visible.
void warn(std::string_view text);

}  // namespace orvane::stdio
