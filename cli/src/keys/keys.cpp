/*
 * Turns a key as typed on the command line into the bytes a terminal sends for it. parse trims and
 * lower-cases the text and maps an alias to its key name. It then tries the named keys, then Ctrl
 * chords, then Alt chords, and otherwise refuses with a message that lists vocabulary(). The two
 * fixed tables are also walked, in order, by vocabulary and alias_list.
 */
#include "keys/keys.h"

#include <array>
#include <optional>

#include "orvane_core/base/unicode.h"
#include "text/ascii.h"

namespace orvane::keys {
namespace {

namespace unicode = orvane_core::base::unicode;

struct Named {
  std::string_view name;
  std::string_view bytes;
};

// Each key name with its bytes; vocabulary lists these names in this order.
constexpr std::array<Named, 15> NAMED{{
    {"enter", "\r"},
    {"escape", "\x1b"},
    {"tab", "\t"},
    {"backtab", "\x1b[Z"},
    {"space", " "},
    {"backspace", "\x7f"},
    {"delete", "\x1b[3~"},
    {"up", "\x1b[A"},
    {"down", "\x1b[B"},
    {"right", "\x1b[C"},
    {"left", "\x1b[D"},
    {"home", "\x1b[H"},
    {"end", "\x1b[F"},
    {"pageup", "\x1b[5~"},
    {"pagedown", "\x1b[6~"},
}};

struct Alias {
  std::string_view alias;
  std::string_view key;
};

// An alias's target must appear in NAMED, or parse falls through to the chord checks after the
// substitution and refuses it.
constexpr std::array<Alias, 9> ALIASES{{
    {"return", "enter"},
    {"cr", "enter"},
    {"esc", "escape"},
    {"del", "delete"},
    {"bs", "backspace"},
    {"shift-tab", "backtab"},
    {"pgup", "pageup"},
    {"pgdn", "pagedown"},
    {"pgdown", "pagedown"},
}};

// These prefixes are checked in order and the first match wins. A prefix alone, such as "c-",
// matches none, because prefix_length needs at least one byte after it.
constexpr std::array<std::string_view, 3> CTRL_PREFIXES{"c-", "ctrl-", "control-"};
constexpr std::array<std::string_view, 3> ALT_PREFIXES{"m-", "alt-", "meta-"};

// Whether the text is exactly one Unicode scalar value.
bool is_one_char(std::string_view text) {
  if (text.empty()) return false;
  auto d = unicode::decode(text, 0);
  // A valid decode shorter than the text means more than one character, as with "ab".
  return d.valid && d.length == text.size();
}

// The rest after the first prefix of the list that the text starts with and
// is longer than; nothing when none applies.
std::optional<std::size_t> prefix_length(std::string_view text, const std::array<std::string_view, 3>& prefixes) {
  for (auto prefix : prefixes) {
    if (text.size() > prefix.size() && text.starts_with(prefix)) return prefix.size();
  }
  return std::nullopt;
}

std::optional<char> ctrl_byte(std::string_view ch) {
  if (ch.size() != 1) return std::nullopt;
  char c = ch[0];
  // Only lower case reaches here because parse lower-cases first: 'a' gives 1 and 'c' gives 3.
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 1);
  switch (c) {
    case '@': return '\x00';
    case '[': return '\x1b';
    case '\\': return '\x1c';
    case ']': return '\x1d';
    case '^': return '\x1e';
    case '_': return '\x1f';
    case '?': return '\x7f';
    default: return std::nullopt;
  }
}

}  // namespace

tl::expected<Key, std::string> parse(std::string_view text) {
  std::string_view trimmed = unicode::trim(text);
  // Every table is matched against this lower-cased copy, so "Enter" and "ENTER" both parse.
  std::string k = text::ascii_lower(trimmed);

  for (const auto& a : ALIASES) {
    if (k == a.alias) {
      k = a.key;
      break;
    }
  }
  for (const auto& n : NAMED) {
    if (k == n.name) return Key{std::string(n.name), std::string(n.bytes)};
  }

  if (auto len = prefix_length(k, CTRL_PREFIXES)) {
    std::string_view rest = std::string_view(k).substr(*len);
    if (!is_one_char(rest)) {
      return tl::unexpected("'" + std::string(rest) + "' is not a Ctrl chord — it takes a single character, as in C-c");
    }
    auto byte = ctrl_byte(rest);
    if (!byte) {
      return tl::unexpected("Ctrl-" + std::string(rest) +
                            " is not a control character — Ctrl takes a-z or one of @ [ \\ ] ^ _ ?");
    }
    // Chord names are normalised to the c- prefix, so ctrl-c and control-c give the same Key as
    // C-c.
    return Key{"c-" + std::string(rest), std::string(1, *byte)};
  }

  // The prefix is found on the lower-cased text, but the character keeps the
  // case it was typed in; ASCII lower-casing keeps every byte offset.
  if (auto len = prefix_length(k, ALT_PREFIXES)) {
    // For "Alt-X", len is 4 and rest is "X", which gives the name "m-X".
    std::string_view rest = trimmed.substr(*len);
    if (!is_one_char(rest)) {
      return tl::unexpected("'" + std::string(text) + "' is not a key — Alt takes a single character, as in M-x");
    }
    return Key{"m-" + std::string(rest), "\x1b" + std::string(rest)};
  }

  return tl::unexpected("'" + std::string(text) + "' is not a key. Known keys: " + vocabulary() +
                        ". Anything else can be sent as text.");
}

std::string vocabulary() {
  std::string out;
  for (const auto& n : NAMED) {
    out += n.name;
    out += ", ";
  }
  out += "C-<char> (Ctrl), M-<char> (Alt)";
  return out;
}

std::string alias_list() {
  std::string out;
  for (const auto& a : ALIASES) {
    if (!out.empty()) out += ", ";
    out += a.alias;
  }
  return out;
}

}  // namespace orvane::keys
