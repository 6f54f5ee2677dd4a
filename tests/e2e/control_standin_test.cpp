#include <chrono>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "orvane_core/daemon/router.h"
#include "orvane_core/daemon/transport/pane_socket.h"
#include "standin_server.h"
#include "support/eventually.h"

namespace orvane_core::e2e {
namespace {

using namespace std::chrono_literals;
using base::ErrorKind;
using client::control::ControlClient;
using daemon::control::ControlEvent;
using daemon::control::ControlRequest;
using daemon::control::ReplyOk;
namespace machine = core::machine;

// The next layout change pushed, skipping other events.
machine::LayoutDelta next_layout(ControlClient& client) {
  // Non-layout events are skipped. If the stream ends first, a non-fatal failure is recorded and
  // an empty delta is returned, so the caller's variant check fails as well.
  auto events = client.events();
  while (auto event = events.next()) {
    if (auto* layout = event->get<ControlEvent::Layout>()) return layout->delta;
  }
  ADD_FAILURE() << "the connection ended before a layout event";
  return {};
}

// True when the delta's change variant currently holds D, for example
// is<machine::delta::TabCreated>(delta).
template <class D>
bool is(const machine::LayoutDelta& delta) {
  return std::holds_alternative<D>(delta.change);
}

TEST(StandInControlTest, HandshakeAnswersWithTheServersIdentity) {
  StandInServer server;
  auto client = server.control();
  ASSERT_TRUE(client) << client.error().to_string();
  const auto& hello = client->control().hello_ok();
  EXPECT_EQ(hello.control_version, 9u);
  EXPECT_EQ(hello.protocol_version, 6u);
  EXPECT_EQ(hello.separator, "/");
  EXPECT_EQ(hello.features, std::vector<std::string>{"handoff"});
  auto version = server.client().version();
  ASSERT_TRUE(version);
  // The pane-side Version reply carries the same instance, which shows that both sockets reach one
  // server instance.
  EXPECT_EQ(hello.instance, version->instance);
  // The journal records the host named in HELLO, but never the client name.
  EXPECT_NE(server.journal().find("control HELLO v9 from e2e-host"), std::string::npos) << server.journal();
  EXPECT_EQ(server.journal().find("orvane-cli-e2e"), std::string::npos) << server.journal();

  auto status = expect_reply<ReplyOk::Status>(*client, {ControlRequest::Status{}});
  // Status ties the connection to this process: its pid and its control socket path.
  EXPECT_EQ(status.value.pid, static_cast<std::uint32_t>(server.pid()));
  EXPECT_EQ(status.value.control_version, 9u);
  EXPECT_EQ(status.value.socket, server.control_socket_path().string());
}

TEST(StandInControlTest, TheControlSocketOutlivesAHandOff) {
  StandInServer server;
  auto before = server.control();
  ASSERT_TRUE(before) << before.error().to_string();
  ASSERT_TRUE(server.client().hand_off(ORVANE_STANDIN_SERVER));
  auto after = server.control();
  ASSERT_TRUE(after) << after.error().to_string();
  // A fresh connection after the hand-off succeeds on the same path but reports a different
  // instance.
  EXPECT_NE(after->control().hello_ok().instance, before->control().hello_ok().instance);
}

TEST(StandInControlTest, LayoutChangesAreAnsweredAndPushed) {
  StandInServer server;
  auto client = server.control();
  ASSERT_TRUE(client) << client.error().to_string();
  // Both shells are started through the pane protocol; their pane ids seed the tab and the split
  // below.
  const std::uint64_t first = start_shell(server), second = start_shell(server);

  auto created = expect_reply<ReplyOk::WorkspaceTree>(*client, {ControlRequest::WorkspaceCreate{"work", std::nullopt}});
  const machine::WorkspaceId ws = created.value->id;
  EXPECT_EQ(created.value->name, "work");
  // Each layout request is answered and also pushed as a delta; reading the delta here keeps later
  // reads in step.
  EXPECT_TRUE(is<machine::delta::WorkspaceCreated>(next_layout(*client)));

  auto tab =
      expect_reply<ReplyOk::TabTree>(*client, {ControlRequest::TabCreate{ws, std::nullopt, seed(first), std::nullopt}});
  EXPECT_TRUE(is<machine::delta::TabCreated>(next_layout(*client)));
  // A pane goes into one tab only.
  auto again = client->request({ControlRequest::TabCreate{ws, std::nullopt, seed(first), std::nullopt}});
  // Reusing the first pane for a second tab is refused with AlreadyExists.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), ErrorKind::AlreadyExists);

  // The second pane comes with an agent's facts, which it then reports.
  machine::PaneSeed agent_seed = seed(second);
  // The agent facts travel in the seed, so the split both places the pane and registers it as a
  // Codex agent that is Waiting.
  agent_seed.agent =
      machine::AgentFacts{core::cli_agent::CLIAgent::Codex, "s-1", std::nullopt, core::cli_agent::AgentStatus::Waiting};
  (void)expect_reply<ReplyOk::Unit>(
      *client, {ControlRequest::PaneSplit{ws, first, machine::Axis::Vertical, 0.3f, agent_seed, false}});
  // A vertical split at ratio 0.3 shows up as TabRestructured whose new pane is the second shell.
  auto split = next_layout(*client);
  ASSERT_TRUE(is<machine::delta::TabRestructured>(split));
  EXPECT_EQ(std::get<machine::delta::TabRestructured>(split.change).pane->id, second);
  // The next event is read without skipping, so the AgentStatus push must come directly after the
  // restructure.
  auto status_event = client->events().next();
  ASSERT_TRUE(status_event && status_event->get<ControlEvent::AgentStatus>());
  EXPECT_EQ(status_event->get<ControlEvent::AgentStatus>()->pane_id, second);
  auto agents = expect_reply<ReplyOk::AgentStates>(*client, {ControlRequest::AgentStates{}});
  ASSERT_EQ(agents.value.size(), 1u);
  EXPECT_EQ(agents.value[0].pane_id, second);
  EXPECT_EQ(agents.value[0].agent, core::cli_agent::CLIAgent::Codex);
  EXPECT_EQ(agents.value[0].state.status, core::cli_agent::AgentStatus::Waiting);
  (void)expect_reply<ReplyOk::Unit>(*client, {ControlRequest::TabRename{ws, tab.value->id, "shells"}});
  EXPECT_TRUE(is<machine::delta::TabRenamed>(next_layout(*client)));

  auto snapshot = expect_reply<ReplyOk::MachineTree>(*client, {ControlRequest::MachineGet{}});
  ASSERT_EQ(snapshot.value->workspaces.size(), 1u);
  // The snapshot keeps the rename, the leaf order (first, then second) and the 0.3 ratio.
  const machine::Tab& held = snapshot.value->workspaces[0].tabs.at(0);
  EXPECT_EQ(held.name, "shells");
  std::vector<std::uint64_t> leaves;
  held.root.collect_panes(leaves);
  EXPECT_EQ(leaves, (std::vector<std::uint64_t>{first, second}));
  EXPECT_EQ(std::get<machine::PaneSplit>(held.root.node).ratio, 0.3f);
  ASSERT_EQ(snapshot.value->panes.size(), 2u);
  EXPECT_TRUE(snapshot.value->panes[0].live);

  // The removed pane is the client's to end; its end is pushed.
  auto closed = expect_reply<ReplyOk::Panes>(*client, {ControlRequest::PaneClose{ws, second}});
  // PaneClose answers with the ids it detached but leaves the process running; the test ends it
  // through the pane client.
  EXPECT_EQ(closed.value, std::vector<std::uint64_t>{second});
  EXPECT_TRUE(is<machine::delta::TabRestructured>(next_layout(*client)));
  ASSERT_TRUE(server.client().kill(second));
  bool exit_seen = false;
  // Other events may come before the exit, so the loop skips them until PaneExited for the second
  // pane.
  for (auto events = client->events(); auto event = events.next();) {
    if (auto* exited = event->get<ControlEvent::PaneExited>()) {
      EXPECT_EQ(exited->pane_id, second);
      exit_seen = true;
      break;
    }
  }
  EXPECT_TRUE(exit_seen);
  EXPECT_NE(server.journal().find("Kill"), std::string::npos);

  auto removed = expect_reply<ReplyOk::Panes>(*client, {ControlRequest::WorkspaceRemove{ws}});
  // Removing the workspace answers with the panes it still held, here only the first.
  EXPECT_EQ(removed.value, std::vector<std::uint64_t>{first});
  EXPECT_TRUE(is<machine::delta::WorkspaceDeleted>(next_layout(*client)));
  auto gone = client->request({ControlRequest::WorkspaceTree{ws}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), ErrorKind::NotFound);
  // After removal, a lookup fails with NotFound and a message that names the workspace id.
  EXPECT_EQ(gone.error().message(), "no workspace " + ws.to_string());
}

TEST(StandInControlTest, AttachingTakesTheWorkspaceOverAndTellsTheHolder) {
  StandInServer server;
  // The two clients give different host names, which the takeover reports back.
  auto holder = server.control("orvane-cli-1", "first-host");
  auto taker = server.control("orvane-cli-2", "second-host");
  ASSERT_TRUE(holder && taker);
  auto created = expect_reply<ReplyOk::WorkspaceTree>(*holder, {ControlRequest::WorkspaceCreate{}});
  const std::string ws = created.value->id.to_string();

  auto first = expect_reply<ReplyOk::Attached>(*holder, {ControlRequest::WorkspaceAttach{ws}});
  // The first attach takes over from nobody; the second names the first client's host.
  EXPECT_FALSE(first.took_over_from);
  auto second = expect_reply<ReplyOk::Attached>(*taker, {ControlRequest::WorkspaceAttach{ws}});
  EXPECT_EQ(second.took_over_from, "first-host");

  bool preempted = false;
  // The holder is told through a Preempted event that names the workspace and the taker's host.
  for (auto events = holder->events(); auto event = events.next();) {
    if (auto* p = event->get<ControlEvent::Preempted>()) {
      EXPECT_EQ(p->workspace, ws);
      EXPECT_EQ(p->by, "second-host");
      preempted = true;
      break;
    }
  }
  EXPECT_TRUE(preempted);
}

TEST(StandInControlTest, RoutesComeFromTheLinksAndCarryControlStreams) {
  StandInServer near, far;
  // Five link lines, including a multi-hop key and a port number above the usual range, yield five
  // routes in file order.
  near.write_config_file("links", "far " + far.config_dir().string() +
                                      "\n"
                                      "u@down:22 - ssh down\n"
                                      "j@jump:22|u@deep:22 - ssh\n"
                                      "u@odd:99999 - ssh\n"
                                      "box - wsl\n");
  auto local = near.control();
  ASSERT_TRUE(local) << local.error().to_string();
  auto routes = expect_reply<ReplyOk::Routes>(*local, {ControlRequest::Routes{}});
  ASSERT_EQ(routes.value.size(), 5u);
  EXPECT_EQ(routes.value[0], (daemon::control::RouteInfo{"far", "ssh", true, 0, 0}));
  EXPECT_EQ(routes.value[1], (daemon::control::RouteInfo{"u@down:22", "ssh", false, 0, 0}));
  EXPECT_EQ(routes.value[2].key, "j@jump:22|u@deep:22");
  EXPECT_EQ(routes.value[3].key, "u@odd:99999");
  EXPECT_EQ(routes.value[4].kind, "wsl");

  // The target names the "far" link; the raw stream goes to the near server, which forwards the
  // control handshake.
  const daemon::router::RouteTarget target{daemon::router::RouteTarget::Wsl{"far"}};
  auto stream = daemon::transport::imp_unix::connect_at(near.socket_path());
  ASSERT_TRUE(stream);
  client::control::Options options;
  options.reads_events = true;
  auto routed =
      ControlClient::routed_over(std::move(*stream), target, {9, std::nullopt, "orvane-cli-r", "r", false}, options);
  ASSERT_TRUE(routed) << routed.error().to_string();
  auto far_version = far.client().version();
  ASSERT_TRUE(far_version);
  // The routed handshake reports the far server's instance, not the near one's.
  EXPECT_EQ(routed->control().hello_ok().instance, far_version->instance);

  auto created =
      expect_reply<ReplyOk::WorkspaceTree>(*routed, {ControlRequest::WorkspaceCreate{"far-side", std::nullopt}});
  EXPECT_TRUE(is<machine::delta::WorkspaceCreated>(next_layout(*routed)));
  auto direct = far.control();
  ASSERT_TRUE(direct);
  auto seen = expect_reply<ReplyOk::MachineTree>(*direct, {ControlRequest::MachineGet{}});
  ASSERT_EQ(seen.value->workspaces.size(), 1u);
  EXPECT_EQ(seen.value->workspaces[0].id, created.value->id);
  // The near server's own tree stays empty, so the workspace was created only on the far side.
  EXPECT_TRUE(expect_reply<ReplyOk::MachineTree>(*local, {ControlRequest::MachineGet{}}).value->workspaces.empty());

  // A link that is down carries nothing.
  auto down_stream = daemon::transport::imp_unix::connect_at(near.socket_path());
  ASSERT_TRUE(down_stream);
  // A route to "down" fails during connect with a message that names the link.
  auto down = ControlClient::routed_over(std::move(*down_stream), {daemon::router::RouteTarget::Wsl{"down"}},
                                         {9, std::nullopt, "orvane-cli-r", "r", false});
  ASSERT_FALSE(down);
  EXPECT_NE(down.error().to_string().find("the link to down is down"), std::string::npos) << down.error().to_string();
}

TEST(StandInControlTest, HandshakeFaultsAsTheClientSeesThem) {
  StandInServer server;
  struct Case {
    std::string fault;
    std::string message;  // a part of the connect error; empty: it connects
  };
  // An empty message marks the fault under which the connect itself may succeed.
  const Case cases[] = {
      {"hello silent", "control peer did not answer the handshake within 500ms"},
      {"hello version 8", "control peer (build standin) speaks control v8, this build speaks v9"},
      {"hello event-first", "instead of HELLO_OK"},
      {"hello twice", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The fault file is rewritten before each connect, so every case starts with exactly one
    // fault.
    server.write_config_file("standin-faults", c.fault + "\n");
    // Only the silent server is given a short limit: the others answer,
    // however long a starved machine makes them take.
    const auto limit = c.fault == "hello silent" ? 500ms : std::chrono::milliseconds(testing::OBSERVE_LIMIT);
    auto client = server.control("orvane-cli-e2e", "e2e-host", limit);
    if (c.message.empty()) {
      // The second HELLO_OK breaks the link: no call gets through.
      if (client) {
        EXPECT_FALSE(client->request({ControlRequest::Status{}}));
      }
      continue;
    }
    ASSERT_FALSE(client);
    // Only part of the error is matched, since the full text carries more context around it.
    EXPECT_NE(client.error().to_string().find(c.message), std::string::npos) << client.error().to_string();
  }
}

TEST(StandInControlTest, RequestFaultsAsTheClientSeesThem) {
  StandInServer server;
  struct Case {
    std::string mode;
    std::optional<ErrorKind> kind;  // none: a reply arrives
    std::string message;
  };
  const Case cases[] = {
      {"not_found", ErrorKind::NotFound, "the stand-in refuses status"},
      {"git_unavailable", ErrorKind::NotFound, "the stand-in refuses status"},
      {"permission_denied", ErrorKind::PermissionDenied, "the stand-in refuses status"},
      {"other", ErrorKind::Other, "the stand-in refuses status"},
      {"wrong-variant", std::nullopt, ""},
      {"never", ErrorKind::TimedOut, "control request 1 timed out after 300ms"},
      {"unknown-id", ErrorKind::TimedOut, "control request 1 timed out after 300ms"},
      {"close-mid-frame", ErrorKind::ConnectionReset, "control connection lost (request 1)"},
      {"id-zero", ErrorKind::ConnectionReset, "(request 1)"},
      {"trailing", ErrorKind::ConnectionReset, "(request 1)"},
      {"unknown-error", ErrorKind::ConnectionReset, "(request 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    server.write_config_file("standin-faults", "status " + c.mode + "\n");
    // A new connection for each case restarts request ids, which is why every expected message
    // names request 1.
    auto client = server.control();
    ASSERT_TRUE(client) << client.error().to_string();
    // A short deadline where the answer never comes; the others have all
    // the time a starved machine needs.
    const bool answers = c.kind != ErrorKind::TimedOut;
    auto reply =
        client->control().call_with_deadline({ControlRequest::Status{}}, {}, answers ? testing::OBSERVE_LIMIT : 300ms);
    if (!c.kind) {
      ASSERT_TRUE(reply) << reply.error().to_string();
      EXPECT_TRUE(reply->reply.get<ReplyOk::Pong>());
      continue;
    }
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind(), *c.kind) << reply.error().to_string();
    EXPECT_NE(reply.error().message().find(c.message), std::string::npos) << reply.error().message();
  }
}

TEST(StandInControlTest, ALateAnswerIsCancelledAndDropped) {
  StandInServer server;
  // The answer comes far later than a starved client can take to give up.
  server.write_config_file("standin-faults", "status late 10000\n");
  auto client = server.control();
  ASSERT_TRUE(client) << client.error().to_string();
  // The 200ms deadline passes long before the delayed Status answer is sent.
  auto late = client->control().call_with_deadline({ControlRequest::Status{}}, {}, 200ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind(), ErrorKind::TimedOut);
  // The late answer comes and goes; the connection still serves.
  ASSERT_TRUE(server.await_journal("control late answer to request 1 sent"));
  auto next = client->request({ControlRequest::MachineGet{}});
  ASSERT_TRUE(next) << next.error().to_string();
  // Giving up on request 1 made the client send Cancel for that id.
  EXPECT_NE(server.journal().find("Cancel { req_id: 1 }"), std::string::npos) << server.journal();
}

TEST(StandInControlTest, EveryEventKindThenTheEnd) {
  StandInServer server;
  server.write_config_file("standin-faults", "status push-events\n");
  auto client = server.control();
  ASSERT_TRUE(client) << client.error().to_string();
  // In this mode the Status request fails, and the server pushes events before the stream ends.
  EXPECT_FALSE(client->request({ControlRequest::Status{}}));
  std::set<std::size_t> kinds;
  for (auto events = client->events(); auto event = events.next();) kinds.insert(event->ev.index());
  // Collecting variant indices until the stream ends shows that each ControlEvent kind arrived at
  // least once.
  EXPECT_EQ(kinds.size(), std::variant_size_v<decltype(ControlEvent::ev)>);
}

}  // namespace
}  // namespace orvane_core::e2e
