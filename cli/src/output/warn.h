#pragma once
// A line of our own on standard error, for what a command says while it goes
// on or ends: written whatever the quiet option says.

#include <string_view>

namespace orvane::stdio {

// "orvane: ", the text and a line feed, in one write; failures are ignored.
// On a terminal the text's control characters are made visible.
void warn(std::string_view text);

// Where a command's warnings go, handed to it as its clock is, so that a test
// can read what it would have said.
class Warnings {
 public:
  virtual ~Warnings() = default;
  // The text without "orvane: " and the line feed.
  virtual void warn(std::string_view text) = 0;
};

// The program's: each warning written by `warn`.
Warnings& stderr_warnings();

}  // namespace orvane::stdio
