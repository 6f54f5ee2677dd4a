// What procs shows of a pane's process report.

#include "commands/procs.h"

#include <gtest/gtest.h>

#include "commands/fake_backend.h"
#include "orvane_core/base/record.h"
#include "output/output.h"

namespace orvane::commands {
namespace {

namespace json = orvane_core::base::json;
using orvane_core::daemon::protocol::PaneProcs;

// Parses a reply literal into PaneProcs and unwraps it, so a literal that does not parse fails the
// test here instead of reaching procs_report.
PaneProcs answer(std::string_view text) { return json::from_text<PaneProcs>(text).value(); }

// The cases vary the process tree, the port list and the probe state on their own, so each trailer
// (the empty message, the restricted note, the unavailable note) is checked alone and combined
// with the tables.
TEST(ProcsReport, TextByWhatThePaneHolds) {
  // The depths are 0, 1 and 3, and PROC_TABLE indents each name by two spaces per level: make gets
  // 2 spaces and cc gets 6. The widest cell, "      cc" at 8 characters, plus a two-space gap
  // makes NAME 10 columns wide, and only the foreground process gets a star under FG.
  const std::string TREE = R"("procs":[{"pid":10,"name":"bash","depth":0,"foreground":false,"memory_bytes":1},)"
                           R"({"pid":11,"name":"make","depth":1,"foreground":true,"memory_bytes":2},)"
                           R"({"pid":12,"name":"cc","depth":3,"foreground":false,"memory_bytes":3}])";
  // One port, owned by pid 11; its table follows the process table after a blank line.
  const std::string PORTS = R"("ports":[{"port":8080,"pid":11,"name":"make","addr":"127.0.0.1"}])";
  const std::string PROC_TABLE =
      "PID  NAME      FG\n"
      "10   bash\n"
      "11     make    *\n"
      "12         cc\n";
  const std::string PORT_TABLE = "PORT  PID  NAME\n8080  11   make\n";
  // Appended whenever the probe state is "restricted", even when the pane runs nothing.
  const std::string RESTRICTED =
      "note: some processes here belong to another user; a probe running as you cannot see their sockets\n";
  struct Case {
    const char* name;
    std::string record;
    std::string text;
  };
  // With no processes but some ports, the process table still prints its header, sized to the
  // headings alone ("PID  NAME  FG"), then a blank line. The "unavailable" probe puts its detail
  // in parentheses in the closing note.
  const Case cases[] = {
      {"nothing", R"({"procs":[],"ports":[],"probe":{"state":"ok"}})", "nothing running in this pane\n"},
      {"nothing, restricted", R"({"procs":[],"ports":[],"probe":{"state":"restricted"}})",
       "nothing running in this pane\n" + RESTRICTED},
      {"processes only", "{" + TREE + R"(,"ports":[],"probe":{"state":"ok"}})", PROC_TABLE},
      {"ports only", R"({"procs":[],)" + PORTS + R"(,"probe":{"state":"ok"}})", "PID  NAME  FG\n\n" + PORT_TABLE},
      {"both, unavailable", "{" + TREE + "," + PORTS + R"(,"probe":{"state":"unavailable","detail":"no /proc"}})",
       PROC_TABLE + "\n" + PORT_TABLE + "\nnote: could not check for listening ports (no /proc)\n"},
      {"processes, restricted", "{" + TREE + R"(,"ports":[],"probe":{"state":"restricted"}})",
       PROC_TABLE + "\n" + RESTRICTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Asked for one form, the report builds that one alone.
    const Report text = procs_report(answer(c.record), Shown::Text).value();
    // The Json form of the same record must leave text empty, just as the Text form leaves
    // json_text empty.
    EXPECT_EQ(text.text, c.text);
    EXPECT_TRUE(text.json_text.empty());
    EXPECT_EQ(procs_report(answer(c.record), Shown::Json)->text, "");
  }
}

// On a terminal, control characters in server-supplied names and detail are escaped (ESC as \e, CR
// as \r, LF as \n), so a process name cannot act on the screen. Widths count the escaped form:
// "vi\e[2J" is 7 characters, so NAME is 9 wide including the gap.
TEST(ProcsReport, ServerTextIsShownOnATerminal) {
  const PaneProcs record =
      answer(R"({"procs":[{"pid":10,"name":"vi\u001b[2J","depth":0,"foreground":true,"memory_bytes":1}],)"
             R"("ports":[{"port":80,"pid":10,"name":"x\r\ny","addr":"::"}],)"
             R"("probe":{"state":"unavailable","detail":"no\u001b[8m\nproc"}})");
  // The terminal setting outlives this call, so it is turned off again before any assertion can
  // fail and leave it on for later tests.
  output::set_terminal(true);
  const std::string text = procs_report(record, Shown::Text)->text;
  output::set_terminal(false);
  EXPECT_EQ(text,
            "PID  NAME     FG\n"
            "10   vi\\e[2J  *\n"
            "\n"
            "PORT  PID  NAME\n"
            "80    10   x\\r\\ny\n"
            "\n"
            "note: could not check for listening ports (no\\e[8m\\nproc)\n");
}

// The JSON form is the server's record re-serialised byte for byte. WITHOUT has no "context" and
// gets none, and WITH keeps the one it sent.
TEST(ProcsReport, JsonIsTheServersRecordWithContextOnlyWhenSent) {
  const std::string WITHOUT =
      R"({"procs":[{"pid":10,"name":"bash","depth":0,"foreground":true,"memory_bytes":4096}],)"
      R"("ports":[{"port":22,"pid":10,"name":"bash","addr":"::"}],"probe":{"state":"unavailable","detail":"x"}})";
  EXPECT_EQ(procs_report(answer(WITHOUT), Shown::Json)->json_text, WITHOUT);

  const std::string WITH =
      R"({"procs":[],"ports":[],"probe":{"state":"ok"},"context":{"local_pty":true,"remote_prompt_seen":false}})";
  EXPECT_EQ(procs_report(answer(WITH), Shown::Json)->json_text, WITH);
}

TEST(Procs, ThePaneNamedOrTheCallingShells) {
  testing::FakeBackend backend;
  backend.pane_procs = answer(R"({"procs":[],"ports":[],"probe":{"state":"ok"}})");
  ASSERT_TRUE(procs(std::string("%5"), {}, backend, Shown::Text));
  address::Context shell{std::string("%6"), std::nullopt, std::nullopt};
  ASSERT_TRUE(procs(std::nullopt, shell, backend, Shown::Text));
  EXPECT_EQ(backend.procs_asked, (std::vector<std::uint64_t>{5, 6}));

  auto outside = procs(std::nullopt, {}, backend, Shown::Text);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().to_string(), "not inside a orvane shell — pass an explicit %pane/@tab/workspace");
  EXPECT_FALSE(procs(std::string("@2"), {}, backend, Shown::Text));
  EXPECT_EQ(backend.procs_asked.size(), 2u) << "no request without a pane";

  backend.pane_procs.reset();
  EXPECT_FALSE(procs(std::string("%5"), {}, backend, Shown::Text));
}

}  // namespace
}  // namespace orvane::commands
