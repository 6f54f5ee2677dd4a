// `orvane server restart` in place against the stand-in server: the new
// image takes over the panes of the old one.

#include <sys/socket.h>
#include <sys/time.h>

#include <string>

#include <gtest/gtest.h>

#include "orvane_core/client/pane.h"
#include "standin_server.h"

namespace orvane_core::e2e {
namespace {

using client::pane::DaemonMsg;
using client::pane::PaneClient;
using client::pane::PaneSession;
using client::pane::ShellSpec;
using client::pane::WinSize;
using daemon::control::ControlRequest;
using daemon::control::ReplyOk;
namespace machine = core::machine;

constexpr WinSize SIZE{80, 24, 0, 0};

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

struct Seen {
  std::string output;
  bool exited = false;
  std::optional<std::int32_t> code;
};

// Reads the session until `text` shows (or, with an empty text, until the
// program's end), or until nothing comes for 10 seconds.
Seen read_until(PaneSession& session, const std::string& text) {
  timeval limit{60, 0};
  ::setsockopt(session.output.reader(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  Seen seen;
  while (auto message = session.output.recv()) {
    if (auto* out = std::get_if<DaemonMsg::Output>(&message->msg))
      seen.output.append(out->value.begin(), out->value.end());
    if (auto* snap = std::get_if<DaemonMsg::Snapshot>(&message->msg)) {
      seen.output.append(snap->value.begin(), snap->value.end());
    }
    if (auto* exited = std::get_if<DaemonMsg::Exited>(&message->msg)) {
      seen.exited = true;
      seen.code = exited->code;
      return seen;
    }
    if (!text.empty() && seen.output.find(text) != std::string::npos) return seen;
  }
  return seen;
}

std::optional<client::pane::PaneInfo> listed(const PaneClient& client, std::uint64_t pane) {
  auto panes = client.list();
  if (!panes) {
    ADD_FAILURE() << panes.error().to_string();
    return std::nullopt;
  }
  for (const auto& info : *panes) {
    if (info.pane_id == pane) return info;
  }
  return std::nullopt;
}

TEST(CliRestart, InPlaceTheNewInstanceKeepsEveryPaneItsHistoryAndTheLayout) {
  StandInServer server;
  PaneClient client = server.client();
  const std::uint64_t shell = start_shell(server);
  const std::uint64_t ended =
      start_shell(server, std::filesystem::temp_directory_path(), {"-c", "echo gone-away; exit 7"});
  ASSERT_TRUE(client.send_input(shell, bytes("echo before-$((1+1))\n")));
  {
    auto watching = client.observe(ended, SIZE);
    ASSERT_TRUE(watching) << watching.error().to_string();
    ASSERT_TRUE(read_until(*watching, "").exited);
    watching = client.observe(shell, SIZE);
    ASSERT_TRUE(watching) << watching.error().to_string();
    ASSERT_NE(read_until(*watching, "before-2").output.find("before-2"), std::string::npos);
  }
  auto control = server.control();
  ASSERT_TRUE(control) << control.error().to_string();
  const machine::WorkspaceId ws =
      expect_reply<ReplyOk::WorkspaceTree>(*control, {ControlRequest::WorkspaceCreate{"kept", std::nullopt}}).value->id;
  (void)expect_reply<ReplyOk::TabTree>(*control,
                                       {ControlRequest::TabCreate{ws, std::nullopt, seed(shell), std::nullopt}});
  auto before = client.version();
  ASSERT_TRUE(before) << before.error().to_string();

  auto restarted = server.orvane({"server", "restart", "--json"});
  ASSERT_EQ(restarted.exit_code, 0) << restarted.stderr_text;
  EXPECT_EQ(restarted.stdout_text,
            "{\"restarted\":true,\"in_place\":true,\"build\":\"standin\",\"sessions_kept\":true}\n");
  auto after = client.version();
  ASSERT_TRUE(after) << after.error().to_string();
  EXPECT_NE(after->instance, before->instance);

  // Both panes are listed as they were, the shell in its workspace's tab.
  auto live = listed(client, shell);
  ASSERT_TRUE(live);
  EXPECT_TRUE(live->alive);
  EXPECT_EQ(live->cwd, std::filesystem::temp_directory_path());
  auto dead = listed(client, ended);
  ASSERT_TRUE(dead);
  EXPECT_FALSE(dead->alive);
  auto tree = server.orvane({"ws", "tree", "kept", "--json"});
  ASSERT_EQ(tree.exit_code, 0) << tree.stderr_text;
  EXPECT_NE(tree.stdout_text.find(std::to_string(shell)), std::string::npos) << tree.stdout_text;

  // The ended pane replays its output and its exit code.
  auto replay = client.observe(ended, SIZE);
  ASSERT_TRUE(replay) << replay.error().to_string();
  Seen gone = read_until(*replay, "");
  EXPECT_NE(gone.output.find("gone-away"), std::string::npos) << gone.output;
  EXPECT_TRUE(gone.exited);
  EXPECT_EQ(gone.code, 7);

  // The shell still answers: its history replayed, new input run.
  auto watching = client.observe(shell, SIZE);
  ASSERT_TRUE(watching) << watching.error().to_string();
  EXPECT_NE(read_until(*watching, "before-2").output.find("before-2"), std::string::npos);
  ASSERT_TRUE(client.send_input(shell, bytes("echo after-$((2+2))\n")));
  EXPECT_NE(read_until(*watching, "after-4").output.find("after-4"), std::string::npos);

  // Ids go on from where the old image left them.
  const std::uint64_t fresh = start_shell(server, std::filesystem::temp_directory_path(), {"-c", "exit 0"});
  EXPECT_GT(fresh, ended);

  // The adopted program is still this process's child: ending it is seen.
  ASSERT_TRUE(client.send_input(shell, bytes("exit 5\n")));
  Seen end = read_until(*watching, "");
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 5);
}

TEST(CliRestart, AHandOffWhoseProgramCannotRunLeavesThePanesWithTheOldImage) {
  StandInServer server;
  PaneClient client = server.client();
  const std::uint64_t shell = start_shell(server);
  auto refused = client.hand_off(server.config_dir() / "no-such-program");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string().rfind("hand-off failed: ", 0), 0u) << refused.error().to_string();

  auto watching = client.observe(shell, SIZE);
  ASSERT_TRUE(watching) << watching.error().to_string();
  ASSERT_TRUE(client.send_input(shell, bytes("echo still-$((3+3))\n")));
  EXPECT_NE(read_until(*watching, "still-6").output.find("still-6"), std::string::npos);
  // What was readied for the exec is undone: a later pane's program gets
  // neither the state's name nor another pane's terminal.
  auto later =
      client.spawn(std::filesystem::temp_directory_path(), SIZE,
                   ShellSpec{"/bin/sh", {"-c", "echo \"[${ORVANE_STANDIN_PANES-unset}]\"; ls -1 /proc/self/fd"}, false},
                   std::nullopt, std::nullopt);
  ASSERT_TRUE(later) << later.error().to_string();
  Seen seen = read_until(*later, "");
  EXPECT_NE(seen.output.find("[unset]"), std::string::npos) << seen.output;
  // Standard streams and the descriptor `ls` opens for /proc/self/fd only.
  std::string listing = seen.output.substr(seen.output.find("[unset]") + 7);
  std::erase_if(listing, [](char c) { return c == '\r'; });
  EXPECT_EQ(listing, "\n0\n1\n2\n3\n");
}

}  // namespace
}  // namespace orvane_core::e2e
