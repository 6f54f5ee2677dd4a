#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "orvane_core/client/pane.h"
#include "standin_server.h"
#include "support/eventually.h"
#include "support/scoped_env.h"

namespace orvane_core::e2e {
namespace {

using namespace std::chrono_literals;
using base::ErrorKind;
using client::pane::DaemonMsg;
using client::pane::PaneClient;
using client::pane::PaneSession;
using client::pane::ShellSpec;
using client::pane::WinSize;

// The window size used by every spawn and observe here; the observer's first message must echo it
// back.
constexpr WinSize SIZE{80, 24, 0, 0};

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Reads the session until `text` has been seen in its output (live or
// replayed), or until a read finds nothing for 10 seconds.
bool output_shows(PaneSession& session, const std::string& text, std::optional<std::int32_t>* exit_code = nullptr) {
  // SO_RCVTIMEO bounds each read at 60 seconds, so a silent session makes recv fail and the
  // function return false instead of blocking.
  timeval limit{60, 0};
  ::setsockopt(session.output.reader(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // Output and Snapshot bytes go into one buffer, so a match is found even when the text is split
  // across frames or replayed.
  std::string seen;
  for (;;) {
    auto message = session.output.recv();
    if (!message) return false;
    if (auto* out = std::get_if<DaemonMsg::Output>(&message->msg)) seen.append(out->value.begin(), out->value.end());
    if (auto* snap = std::get_if<DaemonMsg::Snapshot>(&message->msg))
      seen.append(snap->value.begin(), snap->value.end());
    if (auto* exited = std::get_if<DaemonMsg::Exited>(&message->msg)) {
      if (exit_code) *exit_code = exited->code;
      // On exit the match decides the result; with an empty text, find returns 0, so this returns
      // true as soon as Exited arrives.
      return seen.find(text) != std::string::npos;
    }
    // When an exit code is wanted, a match does not stop the loop; reading goes on until Exited so
    // the code can be stored.
    if (!exit_code && seen.find(text) != std::string::npos) return true;
  }
}

base::Result<PaneSession> spawn_sh(const PaneClient& client, std::vector<std::string> args = {}) {
  return client.spawn(std::filesystem::temp_directory_path(), SIZE, ShellSpec{"/bin/sh", std::move(args), false},
                      std::nullopt, std::nullopt);
}

TEST(StandInPaneTest, ShellLivesThroughListInputObserveProcsAndKill) {
  StandInServer server;
  PaneClient client = server.client();
  auto session = spawn_sh(client);
  ASSERT_TRUE(session) << session.error().to_string();
  const std::uint64_t pane = session->pane_id();

  // Arithmetic expansion makes the output "e2e-42" differ from the echoed input "$((40+2))", so a
  // match proves that the shell ran the line.
  auto typed = client.send_input(pane, bytes("echo e2e-$((40+2))\n"));
  ASSERT_TRUE(typed) << typed.error().to_string();
  EXPECT_TRUE(output_shows(*session, "e2e-42"));

  auto panes = client.list();
  ASSERT_TRUE(panes) << panes.error().to_string();
  ASSERT_EQ(panes->size(), 1u);
  EXPECT_EQ((*panes)[0].pane_id, pane);
  EXPECT_TRUE((*panes)[0].alive);

  // A second watcher gets the size, then the history so far.
  auto observer = client.observe(pane, SIZE);
  ASSERT_TRUE(observer) << observer.error().to_string();
  // The observer gets the size first and then the replayed history, so "e2e-42" appears without
  // being typed again.
  auto first = observer->output.recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<DaemonMsg::Size>(first->msg).value, SIZE);
  EXPECT_TRUE(output_shows(*observer, "e2e-42"));

  auto procs = client.procs(pane);
  ASSERT_TRUE(procs) << procs.error().to_string();
  ASSERT_FALSE(procs->procs.empty());
  // The pane's root process is the shell itself, at depth 0 and in the foreground.
  EXPECT_EQ(procs->procs[0].name, "sh");
  EXPECT_EQ(procs->procs[0].depth, 0);
  EXPECT_TRUE(procs->procs[0].foreground);

  ASSERT_TRUE(client.kill(pane));
  // Starting from 0 means the nullopt check below proves that Exited overwrote it with no code.
  std::optional<std::int32_t> code = 0;
  (void)output_shows(*observer, "", &code);
  EXPECT_EQ(code, std::nullopt) << "killed by a signal: no exit code";
  panes = client.list();
  ASSERT_TRUE(panes);
  EXPECT_TRUE(panes->empty());
  // Detaching still succeeds after the pane has exited.
  EXPECT_TRUE(std::move(*observer).detach());
  EXPECT_NE(server.journal().find("Kill { pane_id: " + std::to_string(pane) + " }"), std::string::npos);
}

TEST(StandInPaneTest, ExitCodesReachTheSession) {
  StandInServer server;
  auto session = spawn_sh(server.client(), {"-c", "echo bye; exit 3"});
  ASSERT_TRUE(session) << session.error().to_string();
  std::optional<std::int32_t> code;
  EXPECT_TRUE(output_shows(*session, "bye", &code));
  EXPECT_EQ(code, 3);

  // The fault makes the server report 300 in place of the real 0, a value outside a shell's 0..255
  // range, which the client must keep as is.
  server.write_config_file("standin-faults", "exit-code 300\n");
  session = spawn_sh(server.client(), {"-c", "exit 0"});
  ASSERT_TRUE(session) << session.error().to_string();
  code.reset();
  (void)output_shows(*session, "", &code);
  EXPECT_EQ(code, 300);
}

// A path too long for the system to look at is refused as no directory, and
// the server goes on.
TEST(StandInPaneTest, ADirectoryTooLongToLookAtIsRefused) {
  StandInServer server;
  PaneClient client = server.client();
  std::filesystem::path deep = std::filesystem::temp_directory_path();
  while (deep.native().size() <= PATH_MAX) deep /= std::string(200, 'd');
  auto refused = client.spawn(deep, SIZE, ShellSpec{"/bin/sh", {}, false}, std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "daemon refused Spawn: no such directory: " + deep.string());
  // A later Version call succeeds, so the refusal did not stop the server.
  auto version = client.version();
  EXPECT_TRUE(version) << version.error().to_string();
}

TEST(StandInPaneTest, FaultModesMeetTheClientsLimits) {
  StandInServer server;
  struct Case {
    std::string fault;
    ErrorKind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"Version silent", ErrorKind::TimedOut, "no answer to Version within 500ms"},
      {"Version trickle 40", ErrorKind::TimedOut, "no answer to Version within 500ms"},
      {"Version partial-stall", ErrorKind::TimedOut, "no answer to Version within 500ms"},
      {"Version partial-close", ErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"Version close", ErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"Version error", ErrorKind::Other, "the stand-in refuses Version"},
      {"Version wrong-kind", ErrorKind::InvalidData, "unexpected daemon reply to Version: InputAck { pane_id: 0 }"},
      {"Version unknown-kind", ErrorKind::InvalidData, "unknown DaemonMsg kind 99"},
      {"Version oversize", ErrorKind::InvalidData, "frame payload exceeds MAX_FRAME"},
  };
  // A new client and fault per case, so no partly read frame carries over into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    server.write_config_file("standin-faults", c.fault + "\n");
    PaneClient client = server.client();
    // A short limit where no whole answer comes; the others have all the
    // time a starved machine needs.
    client.with_reply_limit(c.kind == ErrorKind::TimedOut ? 500ms : std::chrono::milliseconds(testing::OBSERVE_LIMIT));
    auto version = client.version();
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error().kind(), c.kind);
    EXPECT_EQ(version.error().message(), c.message);
  }

  // Bytes after Spawned in the same write stay for the session.
  server.write_config_file("standin-faults", "Spawn two-frames\n");
  // Since sleep prints nothing, the first output frame can only be the extra bytes sent in the
  // same write as Spawned.
  auto session = spawn_sh(server.client(), {"-c", "sleep 600"});
  ASSERT_TRUE(session) << session.error().to_string();
  auto next = session->output.recv();
  ASSERT_TRUE(next);
  EXPECT_EQ(std::get<DaemonMsg::Output>(next->msg).value, bytes("extra"));
}

TEST(StandInPaneTest, HandOffKeepsTheSocketWithANewInstance) {
  StandInServer server;
  PaneClient client = server.client();
  auto before = client.version();
  ASSERT_TRUE(before) << before.error().to_string();
  ASSERT_TRUE(client.hand_off(ORVANE_STANDIN_SERVER));
  auto after = client.version();
  ASSERT_TRUE(after) << after.error().to_string();
  EXPECT_NE(after->instance, before->instance);
  // The pid file in the config directory still matches the server's pid after the hand-off.
  EXPECT_EQ(testing::read_file(server.config_dir() / "daemon.pid"), std::to_string(server.pid()));
}

TEST(StandInRouteTest, RoutedClientReachesTheLinkedInstance) {
  StandInServer near, far;
  near.write_config_file("links", "far " + far.config_dir().string() + "\n");
  // One auth prompt and one install-progress line are replayed to the routed client during the
  // route setup.
  near.write_config_file("route-prompts", R"({"auth":{"request_id":4,"prompt":{"Password":{"user":"u","host":"far"}}}})"
                                          "\n"
                                          R"({"install_progress":{"host":"far","phase":"restarting"}})"
                                          "\n");
  // Routed clients read their links from this config directory, so it must point at the near
  // server.
  testing::ScopedEnv config("orvane_CONFIG_DIR", near.config_dir().string());
  auto far_version = far.client().version();
  auto near_version = near.client().version();
  ASSERT_TRUE(far_version && near_version);

  PaneClient routed(PaneClient::Route{daemon::router::RouteTarget{daemon::router::RouteTarget::Wsl{"far"}}});
  auto version = routed.version();
  ASSERT_TRUE(version) << version.error().to_string();
  EXPECT_EQ(version->instance, far_version->instance);
  // The routed client answered the auth prompt with Cancelled, and the near server recorded that
  // answer.
  EXPECT_NE(near.journal().find(R"(route answer 53 {"auth":{"request_id":4,"response":"Cancelled"}})"),
            std::string::npos)
      << near.journal();

  auto session = spawn_sh(routed, {"-c", "echo far-side; sleep 600"});
  ASSERT_TRUE(session) << session.error().to_string();
  EXPECT_TRUE(output_shows(*session, "far-side"));
  auto far_panes = far.client().list();
  ASSERT_TRUE(far_panes);
  // The spawned pane lives on the far server, which lists exactly one pane.
  EXPECT_EQ(far_panes->size(), 1u);

  PaneClient nowhere(PaneClient::Route{daemon::router::RouteTarget{daemon::router::RouteTarget::Wsl{"nowhere"}}});
  auto refused = nowhere.version();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Other);
  // A name with no link line is refused before anything is forwarded.
  EXPECT_EQ(refused.error().message(), "no link to nowhere");

  // The far side's first frame, sent with the acknowledgement, is the reply.
  near.write_config_file("standin-faults", "route ack-and-frame\n");
  auto list = routed.list();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "first forwarded frame");
}

TEST(StandInRouteTest, RouteEndingsAsTheClientSeesThem) {
  StandInServer near, far;
  near.write_config_file("links", "far " + far.config_dir().string() + "\n");
  testing::ScopedEnv config("orvane_CONFIG_DIR", near.config_dir().string());
  PaneClient routed(PaneClient::Route{daemon::router::RouteTarget{daemon::router::RouteTarget::Wsl{"far"}}});
  struct Case {
    std::string mode;
    std::optional<ErrorKind> kind;  // none: the route works
    std::string message;
  };
  const std::vector<Case> cases = {
      {"ack-extra", std::nullopt, ""},
      {"refuse-text", ErrorKind::Other, "refused by the stand-in"},
      {"refuse-empty", ErrorKind::Other, ""},
      {"refuse-none", ErrorKind::Other, "route refused"},
      {"error", ErrorKind::Other, "no route (stand-in)"},
      {"wrong-kind", ErrorKind::InvalidData, "expected a route ack, got kind 7"},
      {"close", ErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"oversize", ErrorKind::InvalidData, "frame payload exceeds MAX_FRAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The same routed client is reused; every call opens the route again, so each case meets its
    // own fault.
    near.write_config_file("standin-faults", "route " + c.mode + "\n");
    auto version = routed.version();
    if (!c.kind) {
      EXPECT_TRUE(version) << version.error().to_string();
      continue;
    }
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error().kind(), *c.kind);
    EXPECT_EQ(version.error().message(), c.message);
  }
}

}  // namespace
}  // namespace orvane_core::e2e
