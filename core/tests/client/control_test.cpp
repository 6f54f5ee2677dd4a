#include "orvane_core/client/control.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/host/server/control_socket_path.h"
#include "support/control_peer.h"
#include "support/eventually.h"
#include "support/scoped_env.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"

namespace orvane_core::client::control {
namespace {

using namespace std::chrono_literals;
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

// A server whose backlog is full holds the connect no longer than its limit,
// and the error names its socket.
TEST(ClientControl, ConnectToAServerThatTakesNoConnectionsEndsAtItsLimit) {
  TempDir dir;
  orvane_core::testing::FullListener full(dir / "control.sock");
  Options options;
  options.connect_limit = 300ms;
  auto client = ControlClient::connect(full.path(), HELLO, options);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind(), base::ErrorKind::TimedOut);
  EXPECT_EQ(client.error().to_string(),
            "the server at " + full.path().string() + " did not take the connection within 300ms");
}

TEST(ClientControl, ConnectsToTheControlSocketAndRequests) {
  TempDir dir;
  ScriptedListener listener(dir / "control.sock", [](int fd) {
    accept_hello(fd);
    PeerFrame status = read_peer_frame(fd);
    EXPECT_EQ(status.json(), R"("status")");
    write_bytes(fd,
                reply_blob_frame(
                    status.req_id(),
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

// A pushed event whose frame is about `size` bytes, told apart by `n`.
std::string sized_event(int n, std::size_t size) {
  return event_frame(R"({"watch":{"id":)" + std::to_string(n) + R"(,"paths":["/)" + std::string(size, 'p') + R"("]}})");
}

// Threads of this process that read a control connection.
int reader_threads() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.starts_with("orvane-control")) ++count;
  }
  return count;
}

// A pushed event whose frame lists `paths` empty paths: three bytes of the
// frame each, many times that once decoded.
std::string many_paths_event(int n, std::size_t paths) {
  std::string list;
  for (std::size_t i = 0; i < paths; ++i) list += i ? R"(,"")" : R"("")";
  return event_frame(R"({"watch":{"id":)" + std::to_string(n) + R"(,"paths":[)" + list + "]}}");
}

// Events that nobody reads yet wait in a bounded queue: by count, or by what
// they hold once decoded, the one handed out last included. Past it the
// reader stops reading, so the server is held back and nothing is dropped;
// a reply behind them waits too, and its call ends at its deadline, not
// never. Within the bounds the reply comes through.
TEST(ClientControl, UnreadEventsHoldTheServerBackAndNoneIsLost) {
  const struct {
    const char* name;
    int events;
    std::function<std::string(int)> event;
    // Events taken from the queue before the call.
    int taken;
    bool held_back;
  } cases[] = {
      {"many small", 3000, [](int n) { return sized_event(n, 1000); }, 0, true},
      {"a few large", 60, [](int n) { return sized_event(n, 256 * 1024); }, 0, true},
      {"a few within the bounds", 4, [](int n) { return sized_event(n, 256 * 1024); }, 0, false},
      {"small frames that hold far more", 3, [](int n) { return many_paths_event(n, 300'000); }, 0, true},
      {"one larger than the budget, in hand", 2, [](int n) { return sized_event(n, EVENT_QUEUE_BYTES); }, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<int> after_reply;
    ScriptedPeer peer([&](int fd) {
      accept_hello(fd);
      for (int i = 0; i < c.events; ++i) write_bytes(fd, c.event(i));
      PeerFrame request = read_peer_frame(fd);
      write_bytes(fd, reply_frame(request.req_id(), R"({"ok":{"watch_id":1}})"));
      // A call that timed out cancels its request.
      after_reply.set_value(c.held_back ? read_peer_frame(fd).kind : 0);
    });
    Options options;
    options.reads_events = true;
    auto client = ControlClient::over_stream(peer.take(), HELLO, options);
    ASSERT_TRUE(client) << client.error().to_string();
    int seen = 0;
    bool in_order = true;
    auto take = [&](const daemon::control::ControlEvent& event) {
      auto* watch = event.get<daemon::control::ControlEvent::Watch>();
      in_order = in_order && watch != nullptr && watch->id == static_cast<std::uint64_t>(seen);
      ++seen;
    };
    for (int i = 0; i < c.taken; ++i) {
      auto event = client->events().next();
      ASSERT_TRUE(event);
      take(*event);
    }
    auto call = client->control().call_with_deadline(ControlRequest{ControlRequest::WatchClose{1}}, {},
                                                     c.held_back ? 300ms : orvane_core::testing::OBSERVE_LIMIT);
    if (c.held_back) {
      ASSERT_FALSE(call);
      EXPECT_EQ(call.error().to_string(), "control request 1 timed out after 300ms");
    } else {
      EXPECT_TRUE(call) << call.error().to_string();
    }

    while (auto event = client->events().next()) take(*event);
    EXPECT_EQ(seen, c.events);
    EXPECT_TRUE(in_order);
    EXPECT_EQ(after_reply.get_future().get(), c.held_back ? 63 : 0);
    EXPECT_FALSE(client->control().link_failure()) << "the server closed between frames";
  }
}

// The event handed out last is still held by its reader, so it counts
// against the queue's budget until the next one is asked for: handing out
// one of two events that fill the budget makes no room. The server sends
// nothing more, so the queue stays as the test leaves it.
TEST(ClientControl, TheEventInHandCountsAgainstTheQueuesBudget) {
  ScriptedPeer peer([](int fd) {
    accept_hello(fd);
    write_bytes(fd, sized_event(0, EVENT_QUEUE_BYTES / 2) + sized_event(1, EVENT_QUEUE_BYTES / 2));
    read_to_end(fd);
  });
  Options options;
  options.reads_events = true;
  auto client = ControlClient::over_stream(peer.take(), HELLO, options);
  ASSERT_TRUE(client) << client.error().to_string();
  // Each holds more than half the budget: the second fills the queue.
  ASSERT_TRUE(orvane_core::testing::eventually([&] { return !client->event_queue_has_room(); }));

  auto first = client->events().next();
  ASSERT_TRUE(first);
  EXPECT_FALSE(client->event_queue_has_room()) << "the first, in hand, and the second, queued, fill the budget";
  first.reset();

  // Asking for the next is being done with the last: only the second is held.
  auto second = client->events().next();
  ASSERT_TRUE(second);
  EXPECT_TRUE(client->event_queue_has_room());
}

// Dropping the client lets go of a reader that waits for room in the queue,
// so the reader ends with the connection instead of waiting for ever.
TEST(ClientControl, DroppingTheClientEndsAReaderThatWaitsForRoom) {
  const int readers_before = reader_threads();
  {
    ScriptedPeer peer([](int fd) {
      accept_hello(fd);
      for (int i = 0; i < 3000; ++i) write_bytes(fd, sized_event(i, 1000));
    });
    Options options;
    options.reads_events = true;
    auto client = ControlClient::over_stream(peer.take(), HELLO, options);
    ASSERT_TRUE(client) << client.error().to_string();
    // One event read shows the reader at work; the rest fill the queue.
    ASSERT_TRUE(client->events().next());
    // A call that cannot be answered while the queue is full: by its end the
    // reader has long been waiting for room.
    (void)client->control().call_with_deadline(ControlRequest{ControlRequest::Ping{}}, {}, 200ms);
  }
  EXPECT_TRUE(orvane_core::testing::eventually([&] { return reader_threads() == readers_before; }));
}

TEST(ClientControl, RoutedLinkNegotiatesFirst) {
  auto target = daemon::router::RouteTarget{daemon::router::RouteTarget::Wsl{"deb"}};
  {
    std::string seen;
    ScriptedPeer peer([&](int fd) { seen = read_to_end(fd); });
    auto refused = ControlClient::routed_over(peer.take(), target, HELLO, [](int, const daemon::router::RouteTarget&) {
      return base::Status(base::fail(base::ErrorKind::Other, "no route"));
    });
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
  auto routed = ControlClient::routed_over(
      peer.take(), target, HELLO, [](int fd, const daemon::router::RouteTarget& t) -> base::Status {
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
  EXPECT_EQ(header,
            R"(51 {"target":{"wsl":{"distro":"deb"}},"server_command":null,"channel":"control","action":"forward"})");
}

}  // namespace
}  // namespace orvane_core::client::control
