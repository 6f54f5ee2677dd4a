#include "orvane_core/daemon/control_connection.h"

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "orvane_core/base/file_io.h"
#include "orvane_core/base/process.h"
#include "support/control_peer.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/sanitizer.h"
#include "support/scripted_peer.h"

namespace orvane_core::daemon::control {
namespace {

using namespace std::chrono_literals;
using namespace orvane_core::testing::control_peer;
using orvane_core::testing::LogCapture;
using orvane_core::testing::ScriptedPeer;
using orvane_core::testing::read_to_end;
using orvane_core::testing::write_bytes;

using base::Result;

const ControlHello HELLO{9, std::nullopt, "orvane-cli-42", "box", false};

// The number inside a request's JSON, such as the id of watch_close.
std::uint64_t number_in(const std::string& json) {
  auto at = json.find_first_of("0123456789");
  return std::stoull(json.substr(at));
}

ControlRequest watch_close(std::uint64_t n) { return ControlRequest{ControlRequest::WatchClose{n}}; }

std::uint64_t watch_id(const Result<ControlResponse>& r) {
  EXPECT_TRUE(r) << r.error().to_string();
  if (!r) return 0;
  auto* id = r->reply.get<ReplyOk::WatchId>();
  EXPECT_NE(id, nullptr);
  return id ? id->value : 0;
}

Result<ControlConnection> connect(ScriptedPeer& peer, EventCallback on_event = {}, ConnectOptions options = {}) {
  return ControlConnection::over_unix(peer.take(), HELLO, std::move(on_event), options);
}

template <class T>
void expect_error(const Result<T>& result, base::ErrorKind kind, std::string_view message) {
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), kind);
  EXPECT_EQ(result.error().to_string(), message);
}

TEST(ControlConnection, HandshakeKeepsTheAnswerAndPingsMeasureTheRoundTrip) {
  std::string hello_payload;
  ScriptedPeer peer([&](int fd) {
    hello_payload = accept_hello(fd).payload;
    PeerFrame ping = read_peer_frame(fd);
    EXPECT_EQ(ping.kind, 61);
    EXPECT_EQ(ping.json(), R"("ping")");
    write_bytes(fd, reply_frame(ping.req_id(), R"({"ok":"pong"})"));
    read_to_end(fd);
  });
  auto client = connect(peer);
  ASSERT_TRUE(client) << client.error().to_string();
  EXPECT_EQ(client->hello_ok().build, "t1");
  EXPECT_EQ(client->hello_ok().features, std::vector<std::string>{"x"});
  EXPECT_EQ(client->hello_ok().instance, "i1");
  EXPECT_EQ(client->ping_rtt_us(), 0u);

  auto pong = client->call_full(ControlRequest{ControlRequest::Ping{}});
  ASSERT_TRUE(pong) << pong.error().to_string();
  EXPECT_NE(pong->reply.get<ReplyOk::Pong>(), nullptr);
  EXPECT_GE(client->ping_rtt_us(), 1u);
  client->close();
  peer.join();
  EXPECT_EQ(
      hello_payload,
      R"({"control_version":9,"workspace":null,"client_token":"orvane-cli-42","client_hostname":"box","gui":false})");
}

TEST(ControlConnection, HandshakeFailures) {
  const struct {
    std::string answer;
    base::ErrorKind kind;
    std::string_view message;
  } cases[] = {
      {frame(60, R"({"control_version":8,"protocol_version":3,"build":"old","separator":"/","home":"/h"})"),
       base::ErrorKind::Unsupported, "control peer (build old) speaks control v8, this build speaks v9"},
      {event_frame(R"("layout_resync")"), base::ErrorKind::InvalidData,
       "control peer answered the handshake with Event(LayoutResync) instead of HELLO_OK"},
      {frame(60, R"({"control_version":9})"), base::ErrorKind::InvalidData,
       "missing field `protocol_version` at line 1 column 21"},
      {frame(60, "{").substr(0, 3), base::ErrorKind::UnexpectedEof, "failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer([&](int fd) {
      read_peer_frame(fd);
      write_bytes(fd, c.answer);
    });
    expect_error(connect(peer), c.kind, c.message);
  }
}

TEST(ControlConnection, SilentPeerFailsTheHandshakeAtItsLimit) {
  std::promise<void> done;
  ScriptedPeer peer([&](int fd) {
    read_peer_frame(fd);
    // Stays silent until the client has given up.
    done.get_future().wait();
  });
  ConnectOptions options;
  options.handshake_limit = 200ms;
  expect_error(connect(peer, {}, options), base::ErrorKind::TimedOut,
               "control peer did not answer the handshake within 200ms");
  done.set_value();
}

TEST(ControlConnection, RepliesOutOfOrderReachTheirCallers) {
  ScriptedPeer peer([](int fd) {
    accept_hello(fd);
    std::vector<PeerFrame> requests;
    for (int i = 0; i < 3; ++i) requests.push_back(read_peer_frame(fd));
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      write_bytes(fd,
                  reply_frame(it->req_id(), R"({"ok":{"watch_id":)" + std::to_string(number_in(it->json())) + "}}"));
    }
    read_to_end(fd);
  });
  auto client = connect(peer);
  ASSERT_TRUE(client);
  std::vector<std::thread> callers;
  std::uint64_t got[3] = {};
  for (std::uint64_t n = 0; n < 3; ++n) {
    callers.emplace_back([&, n] { got[n] = watch_id(client->call_full(watch_close(100 + n))); });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(got[0], 100u);
  EXPECT_EQ(got[1], 101u);
  EXPECT_EQ(got[2], 102u);
}

TEST(ControlConnection, ManyConcurrentCallsEachGetTheirOwnReply) {
  constexpr int THREADS = 8;
  constexpr int PER_THREAD = 1250;
  ScriptedPeer peer([](int fd) {
    accept_hello(fd);
    for (;;) {
      PeerFrame request = read_peer_frame(fd);
      if (request.kind < 0) break;
      write_bytes(fd, reply_frame(request.req_id(),
                                  R"({"ok":{"watch_id":)" + std::to_string(number_in(request.json())) + "}}"));
    }
  });
  auto client = connect(peer);
  ASSERT_TRUE(client);
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < THREADS; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < PER_THREAD; ++i) {
        std::uint64_t n = std::uint64_t(t) * 1'000'000 + i;
        auto r = client->call_full(watch_close(n));
        if (!r || !r->reply.get<ReplyOk::WatchId>() || r->reply.get<ReplyOk::WatchId>()->value != n) ++wrong;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ControlConnection, DeadlineSendsOneCancelAndDropsTheLateReply) {
  LogCapture log;
  std::promise<PeerFrame> cancel;
  ScriptedPeer peer([&](int fd) {
    accept_hello(fd);
    PeerFrame request = read_peer_frame(fd);
    cancel.set_value(read_peer_frame(fd));
    // Too late: the call has been forgotten.
    write_bytes(fd, reply_blob_frame(request.req_id(), R"({"ok":{"watch_id":1}})", "late"));
    PeerFrame next = read_peer_frame(fd);
    write_bytes(fd, reply_frame(next.req_id(), R"({"ok":{"watch_id":2}})"));
    read_to_end(fd);
  });
  auto client = connect(peer);
  ASSERT_TRUE(client);
  expect_error(client->call_with_deadline(watch_close(1), {}, 100ms), base::ErrorKind::TimedOut,
               "control request 1 timed out after 100ms");
  PeerFrame sent = cancel.get_future().get();
  EXPECT_EQ(sent.kind, 63);
  EXPECT_EQ(sent.payload, std::string("\x01\0\0\0\0\0\0\0\0\0\0\0", 12));

  auto next = client->call_full(watch_close(2));
  EXPECT_EQ(watch_id(next), 2u);
  EXPECT_TRUE(next->blob.empty()) << "the late reply's blob was not kept";
  auto messages = log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "control reply for unknown req_id 1; dropping"),
            messages.end());
}

TEST(ControlConnection, Blobs) {
  ScriptedPeer peer([](int fd) {
    accept_hello(fd);
    PeerFrame write = read_peer_frame(fd);
    EXPECT_EQ(write.kind, 62);
    EXPECT_EQ(write.json(), R"({"write_file":{"path":"/f"}})");
    EXPECT_EQ(write.blob(), "");
    write_bytes(fd, reply_blob_frame(write.req_id(), R"({"ok":"unit"})", std::string("\0\xff", 2)));

    PeerFrame read = read_peer_frame(fd);
    EXPECT_EQ(read.kind, 62);
    EXPECT_EQ(read.blob(), "ab");
    write_bytes(fd, reply_blob_frame(read.req_id(), R"({"err":{"kind":"file_too_large","msg":"too big"}})", "dropped"));

    PeerFrame plain = read_peer_frame(fd);
    EXPECT_EQ(plain.kind, 61);
    write_bytes(fd, reply_frame(plain.req_id(), R"({"ok":"unit"})"));
    read_to_end(fd);
  });
  auto client = connect(peer);
  ASSERT_TRUE(client);
  auto written = client->call_full(ControlRequest{ControlRequest::WriteFile{"/f"}});
  ASSERT_TRUE(written) << written.error().to_string();
  EXPECT_EQ(written->blob, (std::vector<std::uint8_t>{0, 0xff}));

  const std::uint8_t ab[] = {'a', 'b'};
  expect_error(client->call_full(ControlRequest{ControlRequest::Stat{"/x"}}, ab), base::ErrorKind::FileTooLarge,
               "too big");

  auto plain = client->call_full(ControlRequest{ControlRequest::Stat{"/x"}});
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->blob.empty());
}

TEST(ControlConnection, EventsInterleavedWithReplies) {
  ScriptedPeer peer([](int fd) {
    accept_hello(fd);
    PeerFrame request = read_peer_frame(fd);
    write_bytes(fd, event_frame(R"({"pane_exited":{"pane_id":1,"code":0}})") + event_frame(R"("layout_resync")") +
                        reply_frame(request.req_id(), R"({"ok":{"watch_id":5}})") +
                        event_frame(R"({"preempted":{"workspace":"w","by":"b"}})"));
    read_to_end(fd);
  });
  std::mutex mutex;
  std::vector<std::string> events;
  std::promise<void> third;
  auto client = connect(peer, [&](ControlEvent e, std::size_t) {
    std::lock_guard lock(mutex);
    events.push_back(debug_text(e));
    if (events.size() == 3) third.set_value();
  });
  ASSERT_TRUE(client);
  EXPECT_EQ(watch_id(client->call_full(watch_close(5))), 5u);
  third.get_future().wait();
  std::lock_guard lock(mutex);
  EXPECT_EQ(events, (std::vector<std::string>{"PaneExited { pane_id: 1, code: Some(0) }", "LayoutResync",
                                              R"(Preempted { workspace: "w", by: "b" })"}));
}

// How the link ends, the reason every waiting call is failed with, and the
// link's failure: none when the server closed between frames.
TEST(ControlConnection, BrokenLinkFailsEveryWaitingCall) {
  const struct {
    std::string last_bytes;
    std::string_view reason;
    std::optional<std::string_view> failure;
  } cases[] = {
      {"", "control connection lost", std::nullopt},
      {reply_frame(9, R"({"ok":"unit"})").substr(0, 10), "control connection lost",
       "control connection lost: failed to fill whole buffer"},
      {frame(60, HELLO_OK), "control peer re-sent its handshake", "control peer re-sent its handshake"},
      {reply_frame(1, R"({"err":{"kind":"teapot","msg":"m"}})"), "control stream desynchronized",
       "control stream desynchronized: unknown variant `teapot`, expected one of `not_found`, `permission_denied`, "
       "`already_exists`, `invalid_input`, `not_a_directory`, `is_a_directory`, `directory_not_empty`, "
       "`file_too_large`, `git_unavailable`, `timed_out`, `connection_reset`, `other` at line 1 column 23"},
      {frame(61, le(1, 8) + le(500, 4) + "{}"), "control stream desynchronized",
       "control stream desynchronized: control json_len 500 runs past the 14-byte payload"},
      {frame(70, ""), "control stream desynchronized",
       "control stream desynchronized: unknown ControlServerMsg kind 70"},
      // A length past the frame limit is refused before anything is allocated.
      {le(0x04000001, 4) + "\x3d", "control connection lost",
       "control connection lost: frame payload exceeds MAX_FRAME"},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer([&](int fd) {
      accept_hello(fd);
      read_peer_frame(fd);
      read_peer_frame(fd);
      write_bytes(fd, c.last_bytes);
    });
    std::promise<void> gone;
    auto client = connect(peer, [guard = std::shared_ptr<std::promise<void>>(&gone, [](auto* p) { p->set_value(); })](
                                    ControlEvent, std::size_t) {});
    ASSERT_TRUE(client);
    std::vector<std::string> failures(2);
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i) {
      callers.emplace_back([&, i] {
        auto r = client->call_full(watch_close(i));
        failures[i] = r ? "<ok>" : std::string(base::kind_name(r.error().kind())) + ": " + r.error().to_string();
      });
    }
    for (auto& t : callers) t.join();
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(failures, (std::vector<std::string>{fmt::format("connection_reset: {} (request 1)", c.reason),
                                                  fmt::format("connection_reset: {} (request 2)", c.reason)}));
    // The reader has ended: its event callback is gone.
    gone.get_future().wait();
    EXPECT_FALSE(client->alive());
    auto failure = client->link_failure();
    EXPECT_EQ(failure ? std::optional<std::string>(failure->to_string()) : std::nullopt, c.failure);
    expect_error(client->call_full(watch_close(3)), base::ErrorKind::ConnectionReset, "control connection is down");
  }
}

// Running out of memory on the reader thread (here, in the event callback,
// which keeps events for their reader) fails the link instead of ending the
// process: every waiting call, and every later one, gets the one line.
TEST(ControlConnection, RunningOutOfMemoryOnTheReaderFailsTheLink) {
  ScriptedPeer peer([](int fd) {
    accept_hello(fd);
    read_peer_frame(fd);
    write_bytes(fd, event_frame(R"("layout_resync")"));
    read_to_end(fd);
  });
  std::promise<void> gone;
  auto client = connect(peer, [guard = std::shared_ptr<std::promise<void>>(&gone, [](auto* p) { p->set_value(); })](
                                  ControlEvent, std::size_t) { throw std::bad_alloc(); });
  ASSERT_TRUE(client);
  expect_error(client->call_full(watch_close(1)), base::ErrorKind::ConnectionReset, "out of memory");
  gone.get_future().wait();
  ASSERT_TRUE(client->link_failure());
  EXPECT_EQ(client->link_failure()->to_string(), "out of memory");
  expect_error(client->call_full(watch_close(2)), base::ErrorKind::Other, "out of memory");
}

// The same with a real allocation failure: a reply whose header announces
// the largest frame, with less address space left than that.

#ifndef ORVANE_UNDER_SANITIZER
// Bytes of address space in use, from /proc/self/status.
std::size_t address_space_in_use() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}
#endif

TEST(ControlConnection, AReplyLargerThanTheMemoryLeftFailsTheLink) {
#ifdef ORVANE_UNDER_SANITIZER
  GTEST_SKIP() << "an address-space limit cannot hold under a sanitizer";
#else
  // In a child, so that the limit does not outlive the test.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int outcome = 2;
    {
      ScriptedPeer peer([](int fd) {
        accept_hello(fd);
        read_peer_frame(fd);
        write_bytes(fd, le(protocol::MAX_FRAME, 4) + "\x3d");
        read_to_end(fd);
      });
      auto client = connect(peer);
      if (client) {
        rlimit limit{address_space_in_use() + (32u << 20), RLIM_INFINITY};
        limit.rlim_max = limit.rlim_cur;
        ::setrlimit(RLIMIT_AS, &limit);
        auto reply = client->call_full(watch_close(1));
        outcome = !reply && reply.error().to_string() == "out of memory" ? 0 : 1;
        if (outcome) std::fprintf(stderr, "%s\n", reply ? "<ok>" : reply.error().to_string().c_str());
      }
    }
    ::_exit(outcome);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << base::describe_wait_status(status);
#endif
}

// A large frame's buffer is given back before its event goes to the
// callback, which may wait (for room in a queue) for as long as its owner
// takes: the waiting reader holds the decoded event, not the frame. The
// frame here is nearly all white space, so its event holds next to nothing
// and what the process maps while the callback waits shows the buffer alone.
TEST(ControlConnection, AReaderWaitingInTheCallbackHoldsNoFrameBuffer) {
#ifdef ORVANE_UNDER_SANITIZER
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory mapped";
#else
  // Above the size up to which the allocator keeps freed blocks for reuse:
  // each block this large is mapped when taken and unmapped when freed.
  constexpr std::size_t FRAME_BYTES = std::size_t{48} << 20;
  std::promise<void> measured, sent;
  ScriptedPeer peer([&](int fd) {
    accept_hello(fd);
    write_bytes(fd, event_frame(R"("layout_resync")"));
    measured.get_future().wait();
    write_bytes(fd, event_frame(std::string(FRAME_BYTES, ' ') + R"("layout_resync")"));
    // The frame's copies on this side are gone by now.
    sent.set_value();
    read_to_end(fd);
  });
  long long before = 0;
  std::promise<long long> grown;
  int events = 0;
  auto client = connect(peer, [&](ControlEvent, std::size_t) {
    if (events++ == 0) {
      // The reader's own buffer and memory pool exist by now.
      before = static_cast<long long>(address_space_in_use());
      measured.set_value();
      return;
    }
    sent.get_future().wait();
    grown.set_value(static_cast<long long>(address_space_in_use()) - before);
  });
  ASSERT_TRUE(client);
  EXPECT_LT(grown.get_future().get(), static_cast<long long>(FRAME_BYTES / 2));
#endif
}

// A server that stops reading holds no call past its deadline, which counts
// from before the first byte: neither the call whose frame is stuck in the
// write nor one whose frame waits behind it. The stuck frame is cut off, so
// the connection is down after.
TEST(ControlConnection, AServerThatStopsReadingFailsCallsAtTheirDeadlines) {
  std::promise<void> done;
  ScriptedPeer peer([&](int fd) {
    accept_hello(fd);
    done.get_future().wait();
  });
  auto client = connect(peer);
  ASSERT_TRUE(client);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::uint8_t> big(4 << 20, 'x');
  std::vector<std::string> failures(2);
  std::thread large([&] {
    auto r = client->call_with_deadline(ControlRequest{ControlRequest::WriteFile{"/f"}}, big, 400ms);
    failures[0] = r ? "<ok>" : r.error().to_string();
  });
  std::thread small([&] {
    auto r = client->call_with_deadline(watch_close(1), {}, 200ms);
    failures[1] = r ? "<ok>" : r.error().to_string();
  });
  large.join();
  small.join();
  // The peer reads nothing until the end: without the deadlines the calls
  // would wait for ever.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  for (std::size_t i = 0; i < failures.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(failures[i].starts_with("control request ")) << failures[i];
    EXPECT_TRUE(failures[i].ends_with(i == 0 ? " timed out after 400ms" : " timed out after 200ms")) << failures[i];
  }
  EXPECT_FALSE(client->alive());
  expect_error(client->call_full(watch_close(2)), base::ErrorKind::ConnectionReset, "control connection is down");
  done.set_value();
}

TEST(ControlConnection, CloseFailsWaitingCallsAndRunsTheHooks) {
  std::promise<void> three_sent;
  ScriptedPeer peer([&](int fd) {
    accept_hello(fd);
    for (int i = 0; i < 3; ++i) read_peer_frame(fd);
    three_sent.set_value();
    read_to_end(fd);
  });
  // Both this thread's close and the reader's end declare the link down; the
  // hooks run again when the client is dropped, so they outlive it.
  std::mutex hooks_mutex;
  std::vector<std::string> hooks;
  auto client = connect(peer);
  ASSERT_TRUE(client);
  client->add_link_down_hook([&] {
    std::lock_guard lock(hooks_mutex);
    hooks.push_back("first");
  });
  client->add_link_down_hook([&] {
    std::lock_guard lock(hooks_mutex);
    hooks.push_back("second");
  });

  std::vector<std::string> failures(3);
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&, i] {
      auto r = client->call_full(watch_close(i));
      failures[i] = r ? "<ok>" : r.error().to_string();
    });
  }
  three_sent.get_future().wait();
  client->close();
  for (auto& t : callers) t.join();
  std::sort(failures.begin(), failures.end());
  EXPECT_EQ(failures, (std::vector<std::string>{"control connection closed by this client (request 1)",
                                                "control connection closed by this client (request 2)",
                                                "control connection closed by this client (request 3)"}));
  {
    std::lock_guard lock(hooks_mutex);
    ASSERT_GE(hooks.size(), 2u);
    EXPECT_EQ(hooks[0], "first");
    EXPECT_EQ(hooks[1], "second");
  }
  client->close();
  expect_error(client->call_full(watch_close(4)), base::ErrorKind::ConnectionReset, "control connection is down");
}

TEST(ControlConnection, ClosedFromItsOwnReader) {
  ScriptedPeer peer([](int fd) {
    accept_hello(fd);
    write_bytes(fd, event_frame(R"("layout_resync")"));
    read_to_end(fd);
  });
  std::promise<void> reader_gone;
  std::optional<ControlConnection> client;
  std::promise<void> connected;
  auto future = connected.get_future().share();
  auto made = connect(peer, [&, future, guard = std::shared_ptr<std::promise<void>>(&reader_gone, [](auto* p) {
                                          p->set_value();
                                        })](ControlEvent, std::size_t) {
    future.wait();
    client->close();
  });
  ASSERT_TRUE(made);
  client.emplace(std::move(*made));
  connected.set_value();
  reader_gone.get_future().wait();
  EXPECT_FALSE(client->alive());
}

// Frames of concurrent calls are written in shared batches, often by another
// call's thread: when the peer stops taking them, every call whose frame could
// not go out fails with the write's error at once, not at its deadline.
TEST(ControlConnection, FailedWriteFailsEveryCallBehindIt) {
  auto pipe = base::make_pipe();
  ASSERT_TRUE(pipe);
  auto sockets = base::make_socket_pair();
  ASSERT_TRUE(sockets);
  int small = 4096;
  ASSERT_EQ(::setsockopt(sockets->first.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_TRUE(base::write_all(pipe->second.get(), frame(60, HELLO_OK)));
  auto client = ControlConnection::connect_with(std::move(pipe->first), std::move(sockets->first), nullptr, HELLO, {});
  ASSERT_TRUE(client) << client.error().to_string();

  // The handshake's bytes are taken first: what the peer holds after that
  // is the first call's frame.
  char drained[4096];
  while (::recv(sockets->second.get(), drained, sizeof drained, MSG_DONTWAIT) > 0) {
  }

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> failures(3);
  std::vector<std::thread> callers;
  // The first call's blob fills the socket, so that the writer blocks with
  // the other calls' frames queued behind it. A call that comes only after
  // the write failed is refused at once, so the outcome does not hang on how
  // the threads are scheduled; the short pause only makes the queued case
  // the likely one.
  const std::vector<std::uint8_t> big(1 << 20, 'x');
  callers.emplace_back([&] {
    auto r = client->call_with_deadline(watch_close(0), big, 60s);
    failures[0] = r ? "<ok>" : r.error().to_string();
  });
  EXPECT_TRUE(orvane_core::testing::eventually([&] {
    int queued = 0;
    return ::ioctl(sockets->second.get(), FIONREAD, &queued) == 0 && queued > 0;
  }));
  for (int i = 1; i < 3; ++i) {
    callers.emplace_back([&, i] {
      auto r = client->call_with_deadline(watch_close(i), {}, 60s);
      failures[i] = r ? "<ok>" : r.error().to_string();
    });
  }
  std::this_thread::sleep_for(50ms);
  sockets->second.reset();
  for (auto& t : callers) t.join();
  // Far below the calls' deadlines: the failed write ended them.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  // The first call's own write is the one that failed. The others either
  // were queued behind it and share its error, or, on a starved machine,
  // came only after the connection went down and were refused at once.
  EXPECT_EQ(failures[0], "Broken pipe (os error 32)");
  for (int i = 1; i < 3; ++i) {
    EXPECT_TRUE(failures[i] == "Broken pipe (os error 32)" || failures[i] == "control connection is down")
        << failures[i];
  }
  EXPECT_FALSE(client->alive());
  // Lets the reader end before the client waits for it.
  pipe->second.reset();
}

// A transport whose shutdown does not wake the reader: close gives up after
// its wait and leaves the reader to end on its own.
class InertShutdown final : public LinkShutdown {
 public:
  base::Status shutdown_link() override { return base::fail(base::ErrorKind::Other, "cannot"); }
};

TEST(ControlConnection, ReaderThatDoesNotStopIsDetached) {
  LogCapture log;
  auto pipe = base::make_pipe();
  ASSERT_TRUE(pipe);
  auto sockets = base::make_socket_pair();
  ASSERT_TRUE(sockets);
  ASSERT_TRUE(base::write_all(pipe->second.get(), frame(60, HELLO_OK)));

  std::promise<void> reader_gone;
  {
    auto client = ControlConnection::connect_with(
        std::move(pipe->first), std::move(sockets->first), std::make_shared<InertShutdown>(), HELLO,
        [guard = std::shared_ptr<std::promise<void>>(&reader_gone, [](auto* p) { p->set_value(); })](ControlEvent,
                                                                                                     std::size_t) {});
    ASSERT_TRUE(client) << client.error().to_string();
    client->close();
  }
  auto messages = log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "control link shutdown reported cannot"), messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "control reader did not exit within 500ms; detaching it rather than blocking the caller"),
            messages.end());
  // Ending the stream lets the detached reader finish with its own state.
  pipe->second.reset();
  reader_gone.get_future().wait();
}

}  // namespace
}  // namespace orvane_core::daemon::control
