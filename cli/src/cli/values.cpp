/*
 * Value readers for command arguments: each takes one value's text and returns either a
 * parser::ArgValue or a refusal message that the parser shows after the argument. The unsigned
 * readers share parse_u64, and the bounded ones add a range check through ranged, whose message
 * spells out the allowed range. read_f32 checks the text's shape with is_decimal before handing it
 * to strtof, so only plain decimal notation and the inf, infinity and nan words pass. Wait states
 * come from one table, WAIT_STATES, which serves both read_wait_state and the help list from
 * wait_state_values.
 */
#include "cli/values.h"

#include <array>
#include <cerrno>
#include <cstdlib>

#include "text/ascii.h"
#include "text/decimal.h"

namespace orvane::cli::values {
namespace {

// One row of the wait-state table: the enum value, the exact text a user types for it, and the
// help shown beside it in the possible-values list, which is empty where none is given.
struct WaitName {
  WaitState state;
  std::string_view name;
  std::string_view help;
};

// Row order is the order wait_state_values lists the states in help; read_wait_state matches names
// exactly and case-sensitively.
constexpr std::array<WaitName, 7> WAIT_STATES{{
    {WaitState::Idle, "idle", ""},
    {WaitState::Working, "working", ""},
    {WaitState::Waiting, "waiting", ""},
    {WaitState::Done, "done", ""},
    {WaitState::NoAgent, "no-agent",
     "Nothing is reporting agent status in this pane — a plain shell, or an agent whose hooks are not installed. "
     "Watch `Free` for those"},
    {WaitState::Free, "free",
     "The pane is back to its bare shell: the foreground command has exited. Costs one extra request per poll, so it "
     "is only checked when asked for"},
    {WaitState::Exit, "exit", ""},
}};

// The number reader's own messages; an optional leading "+" is accepted.
tl::expected<std::uint64_t, std::string> parse_u64(std::string_view text) {
  if (text.empty()) return tl::unexpected(std::string("cannot parse integer from empty string"));
  std::string_view digits = text;
  // Only the sign is stripped, so a lone "+" leaves an empty digit string that parse_decimal_u64
  // judges, not the empty check above.
  if (digits.front() == '+') digits.remove_prefix(1);
  auto value = text::parse_decimal_u64(digits);
  if (value) return *value;
  // Every error other than TooLarge is reported as an invalid digit.
  if (value.error() == text::DecimalError::TooLarge) {
    return tl::unexpected(std::string("number too large to fit in target type"));
  }
  return tl::unexpected(std::string("invalid digit found in string"));
}

Read ranged(std::string_view text, std::uint64_t low, std::optional<std::uint64_t> high) {
  auto value = parse_u64(text);
  if (!value) return tl::unexpected(value.error());
  // Both bounds are inclusive, and with no high bound only the low one applies. For example,
  // read_interval with "40" gives "40 is not in 50..=3600000", and read_u64_from_1 with "0" gives
  // "0 is not in 1..".
  if (*value < low || (high && *value > *high)) {
    std::string range = std::to_string(low) + (high ? "..=" + std::to_string(*high) : "..");
    return tl::unexpected(std::to_string(*value) + " is not in " + range);
  }
  return parser::ArgValue(*value);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal notation: digits with an optional fraction (at least one digit in
// all), then an optional exponent with at least one digit.
bool is_decimal(std::string_view s) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // The count spans both sides of the point, so "5." and ".5" pass but "." and an empty string
  // fail.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  // Anything left over, such as "1.5x" or a second point, makes the whole text invalid; "1e"
  // already failed above for having no exponent digits.
  return i == s.size();
}

}  // namespace

Read read_u64(std::string_view text) {
  auto value = parse_u64(text);
  if (!value) return tl::unexpected(value.error());
  return parser::ArgValue(*value);
}

Read read_u64_from_1(std::string_view text) { return ranged(text, 1, std::nullopt); }

Read read_interval(std::string_view text) { return ranged(text, 50, 3'600'000); }

Read read_f32(std::string_view text) {
  if (text.empty()) return tl::unexpected(std::string("cannot parse float from empty string"));
  std::string_view body = text;
  bool negative = false;
  // The sign is removed before the word check so that "-inf" and "+NaN" are accepted, and it is
  // put back on the result at the end; is_decimal never sees a sign.
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  float value;
  std::string word = text::ascii_lower(body);
  if (word == "inf" || word == "infinity") {
    value = __builtin_inff();
  } else if (word == "nan") {
    value = __builtin_nanf("");
  } else if (is_decimal(body)) {
    // strtof rounds correctly and gives infinity or zero out of range, as
    // asked; the text was checked above, so none of its extra forms apply.
    std::string copy(body);
    value = std::strtof(copy.c_str(), nullptr);
  } else {
    return tl::unexpected(std::string("invalid float literal"));
  }
  return parser::ArgValue(negative ? -value : value);
}

Read read_key(std::string_view text) {
  auto key = keys::parse(text);
  // The key parser's own message becomes the refusal reason unchanged.
  if (!key) return tl::unexpected(std::move(key).error());
  return parser::ArgValue(std::move(*key));
}

Read read_wait_state(std::string_view text) {
  for (const auto& w : WAIT_STATES) {
    if (w.name == text) return parser::ArgValue(w.state);
  }
  return tl::unexpected(std::string("unknown state"));
}

std::vector<parser::PossibleValue> wait_state_values() {
  std::vector<parser::PossibleValue> out;
  for (const auto& w : WAIT_STATES) out.push_back({std::string(w.name), std::string(w.help)});
  return out;
}

}  // namespace orvane::cli::values
