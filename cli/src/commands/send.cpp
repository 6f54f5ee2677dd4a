/*
 * Types text and keystrokes into a pane for the send command. read_words reads the one or two
 * positional words to decide which pane is the target and whether a word is text to type, and it
 * refuses words that could mean either. send then writes the text first and each key after it,
 * waiting PIECE_GAP through the injected clock between consecutive pieces. The report has empty
 * text and a JSON object naming the pane, the text sent, the enter flag and the key names. The
 * entry at the end registers the positionals, --enter and the repeatable --key, and builds
 * SendArgs from the parsed matches.
 */
#include "commands/send.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/values.h"
#include "commands/command.h"
#include "keys/keys.h"

namespace orvane::commands {
namespace {

namespace json = orvane_core::base::json;
using orvane_core::base::ErrorKind;
using orvane_core::base::fail;
using orvane_core::base::Result;

// Each piece arrives on its own, as separate keystrokes would.
constexpr std::chrono::milliseconds PIECE_GAP{200};

// The pane to write to and, when one of the words is text, the text to type before any keys.
struct Target {
  std::uint64_t pane = 0;
  std::optional<std::string> text;
};

// ASCII-only digit test, used to tell a mistyped "%<digit>…" address from text that merely starts
// with '%'.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Which pane the positional words name and what is typed; the words that
// could mean either are refused.
Result<Target> read_words(const cli::SendArgs& args, const std::vector<keys::Key>& keys,
                          const address::Context& context) {
  // No positional word: the keys go to the calling shell's pane. With neither words nor keys there
  // is nothing to send.
  if (!args.first) {
    if (keys.empty()) return fail(ErrorKind::InvalidInput, "send needs TEXT to type or a --key to press");
    ORVANE_TRY_ASSIGN(auto pane, address::pane_from_env(context));
    return Target{pane, std::nullopt};
  }
  const std::string& first = *args.first;
  // Two words are never ambiguous: the first must parse as a pane and the second is the text, so a
  // bad address here fails instead of being typed.
  if (args.second) {
    ORVANE_TRY_ASSIGN(auto pane, address::parse_pane(first));
    return Target{pane, *args.second};
  }
  // One word names a pane when it parses as one, and is otherwise text for the calling shell's
  // pane; `send 42` with no keys is refused, while `send hello` types hello.
  auto pane = address::parse_pane(first);
  if (pane) {
    if (keys.empty()) {
      return fail(ErrorKind::InvalidInput, "send needs TEXT after the pane address, or a --key to press — to type '" +
                                               first + "' literally, name the pane too: send %PANE " + first);
    }
    // An empty args.keys here means the only key came from --enter. `send 83 --enter` is refused
    // as ambiguous, and `send %83 --enter` passes because it starts with '%'.
    if (args.keys.empty() && !first.starts_with('%')) {
      return fail(ErrorKind::InvalidInput,
                  "'" + first + "' is a bare pane id and --enter has nothing to type — to press Enter in pane " +
                      first + ": send %" + first + " --enter; to type '" + first +
                      "' and press Enter, name the pane too: send %PANE " + first + " --enter");
    }
    return Target{*pane, std::nullopt};
  }
  // A mistyped address is an error; other words that start with "%" are text.
  if (first.size() > 1 && first[0] == '%' && is_digit(first[1])) return fail(std::move(pane).error());
  ORVANE_TRY_ASSIGN(auto current, address::pane_from_env(context));
  return Target{current, first};
}

// A view of the string's bytes, not a copy; it is valid only while the string lives, which holds
// because each view is consumed within one send_input call.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<Report> send(const cli::SendArgs& args, const address::Context& context, backend::Backend& backend,
                    Clock& clock) {
  // --enter appends Enter after any --key keys, so `--key up --enter` presses up and then Enter.
  // If keys::parse does not yield an "enter" key, the flag adds nothing.
  std::vector<keys::Key> keys = args.keys;
  if (args.enter) {
    auto enter = keys::parse("enter");
    if (enter) keys.push_back(std::move(*enter));
  }
  ORVANE_TRY_ASSIGN(Target target, read_words(args, keys, context));

  // The gap is placed only between pieces: text followed by two keys waits twice, and a lone key
  // never waits.
  bool sent_before = false;
  if (target.text) {
    // A failure here returns before any key is sent; a failure on a later key leaves the earlier
    // pieces already delivered.
    ORVANE_TRY(backend.send_input(target.pane, bytes_of(*target.text)));
    sent_before = true;
  }
  for (const keys::Key& key : keys) {
    if (sent_before) clock.sleep(PIECE_GAP);
    ORVANE_TRY(backend.send_input(target.pane, bytes_of(key.bytes)));
    sent_before = true;
  }

  // Only the JSON carries what was sent. "sent" is an empty string when no text was typed, and
  // "keys" includes the Enter that --enter added.
  json::Value names = json::Value::array();
  for (const keys::Key& key : keys) names.as_array().push_back(json::Value::string(key.name));
  json::Value value = json::Value::object();
  value.push("pane", json::Value::u64(target.pane));
  value.push("sent", json::Value::string(target.text.value_or("")));
  value.push("enter", json::Value::boolean(args.enter));
  value.push("keys", std::move(names));
  return Report{"", std::move(value)};
}

}  // namespace orvane::commands

namespace orvane::cli {
namespace {

std::string send_long_about() {
  return "Types TEXT into the pane exactly as a keyboard would.\n\n"
         "--key sends a keystroke rather than characters, which is what a pane wants once something is already "
         "running in it: answering a prompt that only takes arrow keys, closing a TUI with escape, stopping a build "
         "with C-c. Repeat it for a sequence.\n\n"
         "--enter is shorthand for --key enter: it presses Enter after TEXT, or on its own when there is none, so "
         "`send %42 --enter` runs whatever is already typed in pane 42. An unmarked id is not a target for it — "
         "`send 83 --enter` is refused, because it reads just as much like typing 83 into your own pane; write %83 "
         "to mean the pane.\n\n"
         "Keys: " +
         keys::vocabulary() + ". Aliases: " + keys::alias_list() + ".";
}

}  // namespace

// Both positionals are optional. --key values are read into keys::Key by values::read_key and may
// repeat. The run step passes no clock, so send uses its default.
constinit const Entry<command::Send> command::Send::entry{
    "send", "Type text into a pane, or send it keystrokes with --key",
    [](parser::CommandSpec& c) {
      c.long_about = send_long_about();
      c.args.push_back(parser::positional("first", "%PANE|TEXT"));
      c.args.push_back(parser::positional("second", "TEXT"));
      c.args.push_back(parser::flag("enter", "enter",
                                    "Press Enter after the text, or on its own when there is none (= --key enter)"));
      parser::Arg key = parser::option("keys", "key", "KEY",
                                       "Send a keystroke instead of text; repeat for a sequence (C-c, escape, up, "
                                       "enter, …). See `orvane send --help`");
      key.multiple = true;
      key.reader = values::read_key;
      c.args.push_back(std::move(key));
    },
    [](const parser::Matches& m) {
      return command::Send{SendArgs{m.text("first"), m.text("second"), m.flag("enter"), m.all<keys::Key>("keys")}};
    },
    [](const command::Send& cmd, const commands::Inputs& in) {
      return commands::reported(commands::send(cmd.args, in.context, in.backend));
    }};

}  // namespace orvane::cli
