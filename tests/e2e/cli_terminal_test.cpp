// Names from the server that carry escape sequences, printed by the built
// `orvane` to a terminal (shown, never acted on) and to a pipe (byte for
// byte).

#include <string>

#include <gtest/gtest.h>

#include "orvane_core/base/unicode.h"
#include "standin_server.h"
#include "support/terminal.h"

namespace orvane_core::e2e {
namespace {

using daemon::control::ControlRequest;
using daemon::control::ReplyOk;
namespace machine = core::machine;

// The workspace id is fixed so that expected output can contain its eight-character prefix
// "11111111", and so that the tests can find it by the prefix "1111".
const std::string ALPHA = "11111111-2222-4333-8444-555555555555";
// The tab id is fixed so that the TabRename in SetUp can address the tab that TabCreate made.
const std::string TAB = "aaaaaaaa-0000-4000-8000-000000000001";

// Retitles the window, clears the screen, forges a line, and ends in a C1 CSI.
const std::string WS_NAME = "ev\x1b]0;pwned\x07il\x1b[2J\r\nforged\xc2\x9b";
// This is how WS_NAME should look on a terminal. Each ESC shows as \e, and the other control bytes
// show as \r, \n or \x plus two hex digits. The two-byte C1 sequence shows as \x9b, and printable
// text is unchanged.
const std::string WS_SHOWN = "ev\\e]0;pwned\\x07il\\e[2J\\r\\nforged\\x9b";
const std::string TAB_NAME = "t\x1b[31mred";
const std::string TAB_SHOWN = "t\\e[31mred";
// SetUp creates this directory on disk and starts the shell inside it, so the hostile name also
// reaches the tree's path column.
const std::string DIR_NAME = "d\x1b[1m\nx";
const std::string DIR_SHOWN = "d\\e[1m\\nx";

// Builds the padding for expected table rows, whose column widths depend on how wide the name is.
std::string spaces(std::size_t n) { return std::string(n, ' '); }

class CliTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every request below goes through this control connection, so SetUp stops here if the
    // connection fails.
    auto desk = server_.control("orvane-gui-desk", "desk");
    ASSERT_TRUE(desk) << desk.error().to_string();
    dir_ = server_.config_dir() / DIR_NAME;
    std::filesystem::create_directories(dir_);
    // The shell must run before TabCreate, because seed(pane_) makes it the new tab's first pane.
    pane_ = start_shell(server_, dir_);
    const auto alpha = *machine::WorkspaceId::from_str(ALPHA);
    const machine::TabId tab{*base::Uuid::parse(TAB)};
    (void)expect_reply<ReplyOk::WorkspaceTree>(*desk, {ControlRequest::WorkspaceCreate{WS_NAME, alpha}});
    (void)expect_reply<ReplyOk::TabTree>(*desk, {ControlRequest::TabCreate{alpha, std::nullopt, seed(pane_), tab}});
    (void)expect_reply<ReplyOk::Unit>(*desk, {ControlRequest::TabRename{alpha, tab, TAB_NAME}});
    (void)expect_reply<ReplyOk::Attached>(*desk, {ControlRequest::WorkspaceAttach{ALPHA}});
  }

  // The command with its standard output on a terminal: its exit status
  // and what the terminal received.
  std::pair<int, std::string> on_terminal(std::vector<std::string> args) {
    // Only stdout goes to the terminal. stderr stays a pipe and is expected to be empty, so an
    // unexpected error line fails the check instead of being lost.
    testing::Terminal terminal;
    testing::Launch launch;
    launch.stdout_file = terminal.path();
    const testing::Finished done = server_.orvane(std::move(args), launch);
    EXPECT_EQ(done.stderr_text, "");
    // take() returns everything the terminal received, and callers compare it whole.
    return {done.exit_code, terminal.take()};
  }

  StandInServer server_;
  std::filesystem::path dir_;
  // The id of the shell pane, which the tree prints as "%<id>".
  std::uint64_t pane_ = 0;
};

// On a terminal the NAME header is padded by the shown name's size minus 4, the width of "NAME".
// So the column is as wide as the escaped form.
TEST_F(CliTerminal, ListingShowsEscapesOnATerminalAndPassesThemToAPipe) {
  // On a terminal the name column is as wide as the name is shown.
  EXPECT_EQ(on_terminal({"ls"}),
            std::pair(0, "WORKSPACE  NAME" + spaces(WS_SHOWN.size() - 4) + "  TABS  PANES  ATTACHED\n" + "11111111   " +
                             WS_SHOWN + "  1     1      desk\n"));
  // A pipe gets the raw bytes, so the padding comes from the display width of the raw name rather
  // than its byte count.
  const std::size_t raw_width = base::unicode::display_width(WS_NAME);
  const testing::Finished piped = server_.orvane({"ls"});
  EXPECT_EQ(piped.exit_code, 0) << piped.stderr_text;
  EXPECT_EQ(piped.stdout_text, "WORKSPACE  NAME" + spaces(raw_width - 4) + "  TABS  PANES  ATTACHED\n" + "11111111   " +
                                   WS_NAME + "  1     1      desk\n");

  // JSON is escaped as JSON, wherever it goes.
  const testing::Finished json = server_.orvane({"ls", "--json"});
  // The search ends before the C1 byte, so it checks only how ESC, BEL, CR and LF come out in
  // JSON.
  EXPECT_NE(json.stdout_text.find(R"("name":"ev\u001b]0;pwned\u0007il\u001b[2J\r\nforged)"), std::string::npos)
      << json.stdout_text;
  // JSON on a terminal must equal the piped JSON byte for byte, so no terminal escaping is applied
  // on top of it.
  EXPECT_EQ(on_terminal({"ls", "--json"}), std::pair(0, json.stdout_text));
}

// All three names appear in the tree: the workspace on the header line, the tab after "@1", and
// the directory inside the pane's path after "%<id>".
TEST_F(CliTerminal, TreeShowsNamesAndDirectoriesOnATerminal) {
  const std::string id = std::to_string(pane_);
  // The expected path is the config directory plus "/" plus the name, so only its last component
  // differs between the terminal and the pipe.
  const std::string parent = server_.config_dir().string() + "/";
  EXPECT_EQ(on_terminal({"ws", "tree", "1111"}), std::pair(0, WS_SHOWN + " (11111111)\n" + "  @1  " + TAB_SHOWN + "\n" +
                                                                  "    %" + id + "  " + parent + DIR_SHOWN + "\n"));
  const testing::Finished piped = server_.orvane({"ws", "tree", "1111"});
  EXPECT_EQ(piped.exit_code, 0) << piped.stderr_text;
  EXPECT_EQ(piped.stdout_text,
            WS_NAME + " (11111111)\n" + "  @1  " + TAB_NAME + "\n" + "    %" + id + "  " + parent + DIR_NAME + "\n");
}

// Panes' titles and commands reach the server's log; its tail is server text
// like any other.
TEST_F(CliTerminal, TheLogIsShownOnATerminalAndPassedToAPipe) {
  // The log line mixes OSC, CSI, C1 CSI, BEL, DEL and CR. `shown` gives the form each one takes on
  // a terminal.
  const std::string line =
      "title \x1b]0;pwned\x07 cleared\x1b[2J\x1b[31mred\xc2\x9b"
      "1m bell\x07 del\x7f back\rx";
  const std::string shown = "title \\e]0;pwned\\x07 cleared\\e[2J\\e[31mred\\x9b1m bell\\x07 del\\x7f back\\rx";
  server_.write_config_file("orvane.log", "started\n" + line + "\n");
  // `server logs` prints the log file's path on a line of its own before the file's contents. The
  // path itself is plain, so it is the same in both modes.
  const std::string head = (server_.config_dir() / "orvane.log").native() + "\n";

  EXPECT_EQ(on_terminal({"server", "logs"}), std::pair(0, head + "started\n" + shown + "\n"));
  const testing::Finished piped = server_.orvane({"server", "logs"});
  EXPECT_EQ(piped.exit_code, 0) << piped.stderr_text;
  EXPECT_EQ(piped.stdout_text, head + "started\n" + line + "\n");
}

TEST_F(CliTerminal, ErrorLinesAreShownOnATerminal) {
  // The hostile text is a command-line argument that comes back only inside the error message.
  const std::vector<std::string> args = {"ws", "tree", "no\x1b[2J\nsuch"};
  testing::Terminal terminal;
  testing::Launch launch;
  // Here stderr goes to the terminal instead of stdout, because the name appears only on the error
  // line.
  launch.stderr_file = terminal.path();
  const testing::Finished done = server_.orvane(args, launch);
  EXPECT_EQ(done.exit_code, 1);
  EXPECT_EQ(terminal.take(), "orvane: no workspace named 'no\\e[2J\\nsuch' — `orvane ls` lists them\n");

  const testing::Finished piped = server_.orvane(args);
  EXPECT_EQ(piped.exit_code, 1);
  EXPECT_EQ(piped.stderr_text, "orvane: no workspace named 'no\x1b[2J\nsuch' — `orvane ls` lists them\n");
}

}  // namespace
}  // namespace orvane_core::e2e
