// send against a fake backend: the pane and text its words name, the keys it
// presses with the pauses between them, and how a failed piece ends it.

#include "commands/send.h"

#include <gtest/gtest.h>

#include "commands/pane_fake.h"
#include "keys/keys.h"

namespace orvane::commands {
namespace {

using orvane::testing::FakeClock;
using orvane::testing::json_text;
using orvane::testing::PaneFake;

// Dereferences the parse result without checking it, so only valid key names belong in the cases.
keys::Key key(const char* name) { return *keys::parse(name); }

// One send case: first and second are the positional words, env_pane is the shell's orvane_PANE,
// and log is the expected sequence of inputs and pauses. When error is set, log is ignored and
// nothing may be logged.
struct SendCase {
  std::optional<std::string> first, second;
  bool enter = false;
  std::vector<const char*> keys;
  std::optional<std::string> env_pane;
  std::vector<std::string> log;  // or, when empty, the error
  std::string error = "";
};

// A lone word that looks like a pane ("42", "%42") is refused rather than typed, while "%4x" is a
// malformed address. "%abc" and "%" are typed into the shell's pane. With --enter, "%42" alone
// presses Enter in pane 42, but a bare "42" is refused as ambiguous. A --key lets a bare "42" name
// the pane. Each piece after the first is preceded by a 200 pause, and Enter always comes last.
TEST(Send, TheWordsDecideThePaneAndTheText) {
  // The refusal for '%42' given alone, pointing at the two-word form.
  const std::string first_message =
      "send needs TEXT after the pane address, or a --key to press — to type '%42' literally, name the pane too: send "
      "%PANE %42";
  const std::vector<SendCase> cases{
      {std::nullopt, std::nullopt, false, {}, "3", {}, "send needs TEXT to type or a --key to press"},
      {std::nullopt, std::nullopt, false, {"c-c"}, "3", {"input 3 \x03"}},
      {std::nullopt,
       std::nullopt,
       true,
       {},
       std::nullopt,
       {},
       "not inside a orvane shell — pass an explicit %pane/@tab/workspace"},
      {"%3", "hello", true, {}, std::nullopt, {"input 3 hello", "sleep 200", "input 3 \r"}},
      {"42", "hello", false, {}, std::nullopt, {"input 42 hello"}},
      {"hello", "world", false, {}, "3", {}, "'hello' is not a pane address — panes look like %42"},
      {"%42", std::nullopt, false, {}, "3", {}, first_message},
      {"42",
       std::nullopt,
       false,
       {},
       "3",
       {},
       "send needs TEXT after the pane address, or a --key to press — to type '42' literally, name the pane too: send "
       "%PANE 42"},
      {"%42", std::nullopt, true, {}, std::nullopt, {"input 42 \r"}},
      {"42",
       std::nullopt,
       true,
       {},
       "3",
       {},
       "'42' is a bare pane id and --enter has nothing to type — to press Enter in pane 42: send %42 --enter; to type "
       "'42' and press Enter, name the pane too: send %PANE 42 --enter"},
      {"42", std::nullopt, false, {"enter"}, std::nullopt, {"input 42 \r"}},
      {"42", std::nullopt, true, {"up"}, std::nullopt, {"input 42 \x1b[A", "sleep 200", "input 42 \r"}},
      {"%4x", std::nullopt, false, {}, "3", {}, "'%4x' is not a pane address — panes look like %42"},
      {"%abc", std::nullopt, false, {}, "3", {"input 3 %abc"}},
      {"%", std::nullopt, true, {}, "3", {"input 3 %", "sleep 200", "input 3 \r"}},
      {"hello",
       std::nullopt,
       false,
       {},
       std::nullopt,
       {},
       "not inside a orvane shell — pass an explicit %pane/@tab/workspace"},
      {"hello",
       std::nullopt,
       false,
       {},
       "junk",
       {},
       "orvane_PANE='junk' is not a pane id; unset it or pass %pane explicitly"},
      // Typed as given: no expansion, no line end, and an empty text is sent.
      {"%7", "$HOME `id` \"*\"", false, {}, std::nullopt, {"input 7 $HOME `id` \"*\""}},
      {"%7", "", false, {}, std::nullopt, {"input 7 "}},
      {"%7",
       "hi",
       true,
       {"c-c", "m-x", "tab"},
       std::nullopt,
       {"input 7 hi", "sleep 200", "input 7 \x03", "sleep 200", "input 7 \x1bx", "sleep 200", "input 7 \t", "sleep 200",
        "input 7 \r"}},
  };
  // Each case gets a fresh backend and clock, so no log carries over.
  for (const auto& c : cases) {
    cli::SendArgs args{c.first, c.second, c.enter, {}};
    for (const char* name : c.keys) args.keys.push_back(key(name));
    address::Context context{c.env_pane, std::nullopt, std::nullopt};
    PaneFake backend;
    FakeClock clock;
    // The clock writes its sleeps into the backend's log, so the order of inputs and pauses is
    // checked as one sequence.
    clock.log = &backend.log;
    auto report = send(args, context, backend, clock);
    std::string label = c.first.value_or("-") + " " + c.second.value_or("-");
    // An error case must log nothing: neither input nor a pause happens before the words are
    // refused.
    if (!c.error.empty()) {
      ASSERT_FALSE(report) << label;
      EXPECT_EQ(report.error().to_string(), c.error) << label;
      EXPECT_TRUE(backend.log.empty()) << label;
      continue;
    }
    ASSERT_TRUE(report) << label << ": " << report.error().to_string();
    EXPECT_EQ(backend.log, c.log) << label;
    EXPECT_EQ(report->text, "") << label;
  }
}

// The JSON lists keys by their canonical names ("C-c" becomes "c-c", "esc" becomes "escape").
// --enter appears both as enter:true and as a final "enter" key. With keys alone, sent is "".
TEST(Send, ReportsThePaneTheTextAndTheKeys) {
  PaneFake backend;
  FakeClock clock;
  cli::SendArgs args{"%3", "hello", true, {key("C-c")}};
  auto report = send(args, {}, backend, clock);
  ASSERT_TRUE(report) << report.error().to_string();
  EXPECT_EQ(json_text(report->json), R"({"pane":3,"sent":"hello","enter":true,"keys":["c-c","enter"]})");

  auto keys_only = send(cli::SendArgs{"%3", std::nullopt, false, {key("esc")}}, {}, backend, clock);
  ASSERT_TRUE(keys_only);
  EXPECT_EQ(json_text(keys_only->json), R"({"pane":3,"sent":"","enter":false,"keys":["escape"]})");
}

// The log shows the third input, the up arrow, failing: the earlier pieces stay sent, and the
// trailing pause and Enter never happen. The error names the pane with its % prefix.
TEST(Send, AFailedPieceStopsTheRestAndKeepsWhatWasSent) {
  PaneFake backend;
  FakeClock clock;
  clock.log = &backend.log;
  backend.failing_input = 2;
  auto report = send(cli::SendArgs{"%3", "ls", true, {key("c-c"), key("up")}}, {}, backend, clock);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().to_string(), "sending input to pane %3: Connection reset by peer (os error 104)");
  EXPECT_EQ(backend.log,
            (std::vector<std::string>{"input 3 ls", "sleep 200", "input 3 \x03", "sleep 200", "input 3 \x1b[A"}));
}

}  // namespace
}  // namespace orvane::commands
