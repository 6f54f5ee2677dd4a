#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/control_peer.h"
#include "support/scoped_env.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"

#include "orvane_core/client/control.h"
#include "orvane_core/host/server/sock.h"

namespace orvane_core::client::control {
namespace {

using namespace orvane_core::testing::control_peer;
using orvane_core::testing::read_to_end;
using orvane_core::testing::ScopedEnv;
using orvane_core::testing::ScriptedListener;
using orvane_core::testing::ScriptedPeer;
using orvane_core::testing::TempDir;
using orvane_core::testing::write_bytes;

const ControlHello HELLO{9, std::nullopt, "orvane-cli-7", "box", false};

TEST(ClientControl, ConnectWithoutASocketFailsWithTheSystemsError) {
  TempDir dir;
  auto client = ControlClient::connect(dir / "control.sock", HELLO);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind(), base::ErrorKind::NotFound);
  EXPECT_EQ(client.error().to_string(), "No such file or directory (os error 2)");
}

TEST(ClientControl, ConnectsToTheControlSocketAndRequests) {
  TempDir dir;
  ScriptedListener listener(dir / "control.sock", [](int fd) {
    accept_hello(fd);
    PeerFrame status = read_peer_frame(fd);
    EXPECT_EQ(status.json(), R"("status")");
    write_bytes(fd, reply_blob_frame(status.req_id(),
                               R"({"ok":{"status":{"pid":1,"uptime_secs":2,"panes":3,"control_version":9,"protocol_version":3}}})",
                               "ignored"));
    PeerFrame write = read_peer_frame(fd);
    EXPECT_EQ(write.kind, 62);
    EXPECT_EQ(write.blob(), "");
    write_bytes(fd, reply_frame(write.req_id(), R"({"err":{"kind":"permission_denied","msg":"read-only"}})"));
    read_to_end(fd);
  });
  auto client = ControlClient::connect(listener.path(), HELLO);
  ASSERT_TRUE(client) << client.error().to_string();
  auto status = client->request(ControlRequest{ControlRequest::Status{}});
  ASSERT_TRUE(status) << status.error().to_string();
  ASSERT_NE(status->get<ReplyOk::Status>(), nullptr);
  EXPECT_EQ(status->get<ReplyOk::Status>()->value.panes, 3u);

  auto denied = client->request(ControlRequest{ControlRequest::WriteFile{"/f"}});
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().kind(), base::ErrorKind::PermissionDenied);
  EXPECT_EQ(denied.error().to_string(), "read-only");
}

TEST(ClientControl, FindsTheLocalControlSocket) {
  TempDir dir;
  ScriptedListener listener(dir / "named.sock", [](int fd) {
    accept_hello(fd);
    read_to_end(fd);
  });
  ScopedEnv named(host::server::sock::CONTROL_SOCK_VAR, (dir / "named.sock").string());
  auto client = ControlClient::connect(HELLO);
  ASSERT_TRUE(client) << client.error().to_string();
  EXPECT_EQ(client->control().hello_ok().build, "t1");
}

std::vector<std::string> drain(ControlEvents events) {
  std::vector<std::string> out;
  while (auto e = events.next()) out.push_back(daemon::control::debug_text(*e));
  return out;
}

TEST(ClientControl, QueuedEventsComeFirstThenNothing) {
  std::promise<void> pushed;
  ScriptedPeer peer([&](int fd) {
    accept_hello(fd);
    write_bytes(fd, event_frame(R"({"watch_overflow":{"id":1}})") + event_frame(R"({"watch_overflow":{"id":2}})") +
                        event_frame(R"("layout_resync")"));
    pushed.set_value();
  });
  Options options;
  options.reads_events = true;
  auto client = ControlClient::over_stream(peer.take(), HELLO, options);
  ASSERT_TRUE(client) << client.error().to_string();
  pushed.get_future().wait();
  peer.join();
  EXPECT_EQ(drain(client->events()),
            (std::vector<std::string>{"WatchOverflow { id: 1 }", "WatchOverflow { id: 2 }", "LayoutResync"}));
  EXPECT_FALSE(client->events().next());
}

TEST(ClientControl, EventsNobodyReadsAreNotKept) {
  ScriptedPeer peer([](int fd) {
    accept_hello(fd);
    write_bytes(fd, event_frame(R"("layout_resync")"));
  });
  auto client = ControlClient::over_stream(peer.take(), HELLO);
  ASSERT_TRUE(client);
  peer.join();
  EXPECT_TRUE(drain(client->events()).empty());
}

TEST(ClientControl, RoutedLinkNegotiatesFirst) {
  auto target = daemon::router::RouteTarget{daemon::router::RouteTarget::Wsl{"deb"}};
  {
    std::string seen;
    ScriptedPeer peer([&](int fd) { seen = read_to_end(fd); });
    auto refused = ControlClient::routed_over(
        peer.take(), target, HELLO,
        [](int, const daemon::router::RouteTarget&) { return base::Status(base::fail(base::ErrorKind::Other, "no route")); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "no route");
    peer.join();
    EXPECT_EQ(seen, "") << "no control frame is written on a refused route";
  }
  ScriptedPeer peer([](int fd) {
    EXPECT_EQ(orvane_core::testing::read_exactly(fd, 5), "route");
    accept_hello(fd);
    read_to_end(fd);
  });
  auto routed = ControlClient::routed_over(peer.take(), target, HELLO,
                                           [](int fd, const daemon::router::RouteTarget& t) -> base::Status {
                                             EXPECT_NE(std::get_if<daemon::router::RouteTarget::Wsl>(&t.target), nullptr);
                                             write_bytes(fd, "route");
                                             return {};
                                           });
  ASSERT_TRUE(routed) << routed.error().to_string();
  EXPECT_EQ(routed->control().hello_ok().build, "t1");
}

TEST(ClientControl, RoutedLinkAsksTheLocalServerForTheControlChannel) {
  auto target = daemon::router::RouteTarget{daemon::router::RouteTarget::Wsl{"deb"}};
  std::string header;
  ScriptedPeer peer([&](int fd) {
    PeerFrame route = read_peer_frame(fd);
    header = std::to_string(route.kind) + " " + route.payload;
    write_bytes(fd, frame(51, R"({"ok":true,"link":"deb","action":"forward","error":null})"));
    accept_hello(fd);
    read_to_end(fd);
  });
  auto routed = ControlClient::routed_over(peer.take(), target, HELLO);
  ASSERT_TRUE(routed) << routed.error().to_string();
  EXPECT_EQ(routed->control().hello_ok().build, "t1");
  routed->control().close();
  peer.join();
  EXPECT_EQ(header, R"(51 {"target":{"wsl":{"distro":"deb"}},"server_command":null,"channel":"control","action":"forward"})");
}

}  // namespace
}  // namespace orvane_core::client::control
