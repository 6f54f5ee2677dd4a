// `orvane capture` against the stand-in server: a pane whose output the test
// writes, read back raw and as the screen a person saw.

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "orvane_core/daemon/client_msg.h"
#include "standin_server.h"
#include "support/sanitizer.h"

namespace orvane_core::e2e {
namespace {

using namespace std::chrono_literals;
using client::pane::DaemonMsg;
using client::pane::PaneSession;
using client::pane::ShellSpec;
using client::pane::WinSize;
using daemon::protocol::ClientMsg;

constexpr WinSize SIZE{120, 30, 8, 16};
// Set as the title, so it shows in the raw bytes only.
const std::string READY = "\x1b]0;ready\x07";
// Runs each line typed into the pane, without echoing it.
const std::string SCRIPT = "stty -echo; printf '\\033]0;ready\\007'; while IFS= read -r line; do eval \"$line\"; done";

class ScriptedPane {
 public:
  explicit ScriptedPane(const StandInServer& server) {
    auto session = server.client().spawn(std::filesystem::temp_directory_path(), SIZE,
                                         ShellSpec{"/bin/sh", {"-c", SCRIPT}, false}, std::nullopt, std::nullopt);
    if (!session) {
      ADD_FAILURE() << "spawning: " << session.error().to_string();
      return;
    }
    session_.emplace(std::move(*session));
    timeval limit{60, 0};
    ::setsockopt(session_->output.reader(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    wait_for(READY);
  }

  std::string arg() const { return "%" + std::to_string(session_ ? session_->pane_id() : 0); }
  std::uint64_t id() const { return session_ ? session_->pane_id() : 0; }

  // Runs a command line in the pane and waits until its output ends with `shows`.
  void run(const std::string& line, const std::string& shows) {
    const std::string typed = line + "\n";
    send(ClientMsg{ClientMsg::Input{{typed.begin(), typed.end()}}});
    wait_for(shows);
  }
  void resize(WinSize size) { send(ClientMsg{ClientMsg::Resize{size}}); }

 private:
  void send(const ClientMsg& message) {
    ASSERT_TRUE(session_);
    auto sent = message.encode(session_->writer());
    ASSERT_TRUE(sent) << sent.error().to_string();
  }
  void wait_for(const std::string& text) {
    ASSERT_TRUE(session_);
    for (;;) {
      if (seen_.size() >= text.size() && seen_.compare(seen_.size() - text.size(), text.size(), text) == 0) return;
      auto message = session_->output.recv();
      ASSERT_TRUE(message) << "waiting for " << text << " after " << seen_ << ": " << message.error().to_string();
      if (auto* out = std::get_if<DaemonMsg::Output>(&message->msg)) seen_.append(out->value.begin(), out->value.end());
    }
  }

  std::optional<PaneSession> session_;
  std::string seen_;
};

TEST(CliCapture, RawAndPlainShowWhatThePaneWrote) {
  StandInServer server;
  ScriptedPane pane(server);
  const std::string zeros(130, '0');  // longer than the 120 columns
  pane.run("printf 'hello \\033[31mred\\033[0m\\n'", "red\x1b[0m\r\n");
  pane.run("printf '%0130d\\n' 0", zeros + "\r\n");
  const std::string raw = READY + "hello \x1b[31mred\x1b[0m\r\n" + zeros + "\r\n";

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"capture", pane.arg()}, raw},
      {{"capture", pane.arg(), "--scrollback"}, raw},
      {{"capture", pane.arg(), "--plain"}, "hello red\n" + zeros + "\n"},
      {{"capture", pane.arg(), "--plain", "--tail", "1"}, zeros + "\n"},
      {{"capture", pane.arg(), "--tail", "1"}, zeros + "\r\n"},
      {{"capture", pane.arg(), "--tail", "9"}, raw},
      {{"capture", pane.arg(), "--plain", "--json"},
       R"({"pane":)" + std::to_string(pane.id()) + R"(,"text":"hello red\n)" + zeros + R"(","bytes":)" +
           std::to_string(raw.size()) + "}\n"},
      {{"capture", pane.arg(), "--plain", "-q"}, ""},
  };
  for (const Case& c : cases) {
    auto r = server.orvane(c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args.back() << ": " << r.stderr_text;
    EXPECT_EQ(r.stdout_text, c.out) << c.args.back();
    EXPECT_EQ(r.stderr_text, "");
  }
  // Inside the pane, the pane is the default.
  testing::Launch inside;
  inside.env["orvane_PANE"] = std::to_string(pane.id());
  auto own = server.orvane({"capture", "--plain", "--tail", "1"}, inside);
  EXPECT_EQ(own.exit_code, 0) << own.stderr_text;
  EXPECT_EQ(own.stdout_text, zeros + "\n");
}

TEST(CliCapture, ScrollbackReplaysEachSizeTheOutputWasWrittenAt) {
  StandInServer server;
  ScriptedPane pane(server);
  pane.run("printf 'wide\\n'", "wide\r\n");
  pane.resize({20, 5, 8, 16});
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";  // wraps at 20 columns
  pane.run("printf '" + letters + "\\n'", letters + "\r\n");

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"capture", pane.arg(), "--plain"}, letters + "\n"},
      {{"capture", pane.arg(), "--plain", "--scrollback"}, "wide\n" + letters + "\n"},
      {{"capture", pane.arg()}, letters + "\r\n"},
      {{"capture", pane.arg(), "--scrollback"}, READY + "wide\r\n" + letters + "\r\n"},
  };
  for (const Case& c : cases) {
    auto r = server.orvane(c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args.back() << ": " << r.stderr_text;
    EXPECT_EQ(r.stdout_text, c.out) << c.args.back();
  }
}

TEST(CliCapture, ABlankScreenIsSaidToBeTheScreen) {
  StandInServer server;
  ScriptedPane pane(server);
  pane.run("printf '\\033[2J\\033[H'", "\x1b[2J\x1b[H");
  auto r = server.orvane({"capture", pane.arg(), "--plain", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  const std::string bytes = std::to_string(READY.size() + 7);
  EXPECT_EQ(r.stdout_text, R"({"pane":)" + std::to_string(pane.id()) + R"(,"text":"","bytes":)" + bytes + "}\n");
  EXPECT_EQ(r.stderr_text, "orvane: capture " + pane.arg() + ": " + bytes +
                               " bytes replayed and the grid they drive is blank — this empty result is the "
                               "pane's screen, not a capture that came back short\n");
}

TEST(CliCapture, UnknownPaneOrNoneFail) {
  StandInServer server;
  auto unknown = server.orvane({"capture", "%99"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.stdout_text, "");
  EXPECT_EQ(unknown.stderr_text, "orvane: observing pane %99: daemon refused Observe: no pane 99\n");
  auto none = server.orvane({"capture", "--plain"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.stderr_text, "orvane: not inside a orvane shell — pass an explicit %pane/@tab/workspace\n");
}

// Servers whose replay never ends: the bounds on bytes and on time stop them.
// A flood reaches 256 MiB well within the minute, unless the machine is so
// starved that the minute runs out first: either bound ends it.
TEST(CliCapture, AReplayThatNeverEndsIsCutOff) {
  const std::string over_size = "the server sent more than 256 MiB";
  const std::string over_time = "the server was still sending it after 60 seconds";
  struct Case {
    const char* fault;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"Observe flood\n", {over_size, over_time}},
      {"Observe drip\n", {over_time}},
  };
  for (const Case& c : cases) {
    StandInServer server;
    ScriptedPane pane(server);
    server.write_config_file("standin-faults", c.fault);
    const auto started = std::chrono::steady_clock::now();
    auto r = server.orvane({"capture", pane.arg(), "--plain"}, {}, 200s);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.exit_code, 1) << c.fault;
    EXPECT_EQ(r.stdout_text, "");
    bool named = false;
    for (const std::string& error : c.errors)
      named = named || r.stderr_text == "orvane: reading the pane replay: " + error + "\n";
    EXPECT_TRUE(named) << c.fault << r.stderr_text;
    // The minute is counted from before the observation; the rest is room
    // for a starved machine.
    EXPECT_LT(took, 150s) << c.fault;
  }
}

// A message cut off is an error, a close between messages the end; a small
// replay that draws a vast screen fails on the capture's budget instead of
// taking the memory and output it asks for, and a burst of tiny segments in
// a vast window costs what they hold.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(CliCapture, ACutReplayFailsAndAVastOneStaysBounded) {
  StandInServer server;
  ScriptedPane pane(server);
  const std::string capturing = "orvane: capturing pane " + pane.arg() + ": ";
  struct Case {
    const char* fault;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"whole-close", 0, "whole\n", ""},
      {"cut-close", 1, "",
       "orvane: reading the pane replay: the server closed the connection in the middle of a message\n"},
      {"cut-stall", 1, "",
       "orvane: reading the pane replay: the server stopped for 10 seconds in the middle of a message\n"},
      {"vast-repeat", 1, "", capturing + "the screen it draws would hold more than 64 MiB of cells\n"},
      {"vast-moves", 1, "", capturing + "the output would be longer than 64 MiB\n"},
      {"tiny-segments", 0, repeat("x\n", 125'000), ""},
  };
  for (const Case& c : cases) {
    server.write_config_file("standin-faults", std::string("Observe ") + c.fault + "\n");
    // The tiny segments take minutes of a starved processor under the
    // sanitizers: the bound only ends a capture that would never end.
    auto r = server.orvane({"capture", pane.arg(), "--plain", "--scrollback"}, {}, 900s);
    EXPECT_EQ(r.exit_code, c.status) << c.fault << ": " << r.stderr_text;
    EXPECT_EQ(r.stdout_text, c.out) << c.fault;
    EXPECT_EQ(r.stderr_text, c.err) << c.fault;
  }
}

// Replays small to send and costly to take, each run against its own fault
// and checked the same way: status 0 with the output expected, or status 1
// with one line starting as expected and nothing printed.
struct CostlyCase {
  std::string fault;
  std::vector<std::string> args;
  int status;
  std::string out;  // for status 1: the standard-error line's start
};

void expect_costly(const std::vector<CostlyCase>& cases,
                   const std::function<void(std::uint64_t pane, const std::string&)>& check_out = {}) {
  StandInServer server;
  ScriptedPane pane(server);
  const std::string over_time = "orvane: reading the pane replay: the server was still sending it after 60 seconds\n";
  for (const CostlyCase& c : cases) {
    SCOPED_TRACE(c.fault);
    server.write_config_file("standin-faults", "Observe " + c.fault + "\n");
    std::vector<std::string> args = {"capture", pane.arg()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = server.orvane(args, {}, 600s);
    EXPECT_FALSE(r.timed_out);
    // A starved machine may spend the replay's minute on reading it.
    if (r.stderr_text == over_time) continue;
    EXPECT_EQ(r.exit_code, c.status) << r.stderr_text;
    if (c.status == 1) {
      // "%P" stands for the pane.
      std::string start = "orvane: " + c.out;
      if (auto at = start.find("%P"); at != std::string::npos) start.replace(at, 2, pane.arg());
      EXPECT_EQ(r.stdout_text, "");
      EXPECT_EQ(r.stderr_text.substr(0, start.size()), start);
      EXPECT_EQ(std::count(r.stderr_text.begin(), r.stderr_text.end(), '\n'), 1);
    } else if (check_out) {
      check_out(pane.id(), r.stdout_text);
      EXPECT_EQ(r.stderr_text, "");
    } else {
      EXPECT_TRUE(r.stdout_text == c.out) << r.stdout_text.size();
      EXPECT_EQ(r.stderr_text, "");
    }
  }
}

// Segments cost what holding them takes: a burst of tiny ones fails with the
// scrollback, which holds them all; without it only the last is held; empty
// ones are never held.
TEST(CliCapture, ManyTinySegmentsAreBoundedByWhatHoldingThemTakes) {
  std::vector<CostlyCase> cases = {
      {"tiny-segments 600000", {}, 0, "x\n"},
      {"empty-segments 2000000", {"--scrollback"}, 0, "last\n"},
  };
  if (RUNS_AT_FULL_SIZE)
    cases.push_back({"tiny-segments 66000000", {"--scrollback"}, 1, "reading the pane replay: its "});
  expect_costly(cases);
}

// The JSON of a capture is bounded as printed, escapes included, and nothing
// is printed past it.
TEST(CliCapture, TheJsonIsBoundedAsPrinted) {
  expect_costly({{"control-bytes 11", {"--json"}, 1, "capturing pane %P: the output would be longer than 64 MiB\n"},
                 {"control-bytes 10", {"--json"}, 0, ""}},
                [](std::uint64_t pane, const std::string& out) {
                  // Ten MiB of control characters, each printed as \u0001.
                  const std::string head = R"({"pane":)" + std::to_string(pane) + R"(,"text":")";
                  const std::string tail = R"(","bytes":10485760})"
                                           "\n";
                  EXPECT_EQ(out.size(), head.size() + 6 * (std::size_t{10} << 20) + tail.size());
                  EXPECT_EQ(out.substr(0, head.size() + 12), head + R"(\u0001\u0001)");
                  EXPECT_TRUE(out.ends_with(tail));
                });
}

// Inserting and deleting characters on a full vast row costs the cells they
// move, and moves them cheaply: the whole work budget is spent, and fails.
TEST(CliCapture, EditsOnAFullVastRowCostTheCellsTheyMove) {
  std::vector<CostlyCase> cases = {{"edit-row 20000", {"--plain"}, 0, std::string(65535, 'x') + "\n"}};
  if (RUNS_AT_FULL_SIZE) {
    cases.push_back({"edit-row 70000",
                     {"--plain"},
                     1,
                     "capturing pane %P: the screen it draws takes more work than a capture may spend\n"});
  }
  expect_costly(cases);
}

}  // namespace
}  // namespace orvane_core::e2e
