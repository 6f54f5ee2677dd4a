#pragma once
// The keystrokes `send --key` understands: named keys, their aliases, and
// Ctrl and Alt chords, each turned into the bytes a terminal keyboard sends.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace orvane::keys {

struct Key {
  std::string name;   // "enter", or a chord as "c-x" / "m-x"
  std::string bytes;  // what the pane receives
  friend bool operator==(const Key&, const Key&) = default;
};

// One key as typed on the command line, or the message that refuses it.
tl::expected<Key, std::string> parse(std::string_view text);

// What `parse` accepts, in one line for help texts.
std::string vocabulary();

// The alias names, in the order the help of `send` lists them.
std::string alias_list();

}  // namespace orvane::keys
