/*
 * Tests the pane client against a scripted socket server and checks the bytes each operation
 * sends, the replies it accepts and the error kind and message for each failure. A Peer listens on
 * a socket in a temporary directory. Its one script first reads exactly the expected number of
 * request bytes and records them, then runs a scripted answer. One-shot requests, spawn and
 * observe are each driven through such a peer; spawn and observe return sessions whose output side
 * is a PaneOutput. PaneOutput is also fed directly from a socket pair to check how it splits and
 * rejects frames.
 */
#include "orvane_core/client/pane.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/frame_fixture.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"

namespace orvane_core::client::pane {
namespace {

using namespace std::chrono_literals;
using base::ErrorKind;
using testing::frame;
using testing::read_exactly;
using testing::read_to_end;
using testing::ScriptedListener;
using testing::TempDir;
using testing::write_bytes;

const std::string VERSION_JSON = R"({"protocol":1,"build":"b","features":["handoff"],"instance":"i1"})";
const std::string SIZE_JSON = R"({"cols":80,"rows":24,"cell_w":0,"cell_h":0})";
constexpr WinSize SIZE{80, 24, 0, 0};

// A pane endpoint on a temporary socket whose one connection is scripted:
// the script sees what the client sent (`request_len` bytes) and answers.
class Peer {
 public:
  // The listener is initialised after dir_, lock_ and request_ because members are built in
  // declaration order, so the script's thread only ever sees a mutex and string that already
  // exist; in reverse, listener_ is destroyed first.
  Peer(std::size_t request_len, std::function<void(int)> answer)
      : listener_(dir_ / "pane.sock", [this, request_len, answer = std::move(answer)](int fd) {
          // Blocks until exactly request_len bytes arrive, so each test passes the exact size of
          // the request it expects.
          std::string got = read_exactly(fd, request_len);
          {
            // The script runs on the listener's thread while request() reads from the test thread.
            std::lock_guard guard(lock_);
            request_ = got;
          }
          answer(fd);
        }) {}

  // The limit is short only where a test waits it out; a peer that answers
  // gets all the time a starved machine needs.
  PaneClient client(std::chrono::milliseconds reply_limit = testing::OBSERVE_LIMIT) const {
    // Each call builds a fresh client, so a temporary client opens one connection and closes it
    // when the statement ends.
    PaneClient c(PaneClient::Socket{listener_.path()});
    c.with_reply_limit(reply_limit);
    return c;
  }
  std::string request() {
    // Waits for the script to finish, so with a script that reads until end of stream this must
    // only be called once the client's connection has closed.
    listener_.join();
    std::lock_guard guard(lock_);
    return request_;
  }

 private:
  TempDir dir_;
  std::mutex lock_;
  std::string request_;
  ScriptedListener listener_;
};

// Wraps fixed reply bytes as a script that writes them and returns.
std::function<void(int)> reply(std::string bytes) {
  return [bytes = std::move(bytes)](int fd) { write_bytes(fd, bytes); };
}
// Holds the connection open without a word until the client goes away.
void stay_silent(int fd) { (void)read_to_end(fd); }
// Returns at once without writing; the cases below expect the client to see this as the connection
// closing.
void hang_up(int) {}

TEST(PaneClientTest, RequestsSendTheirFrameAndReadTheirReply) {
  {
    // A frame with an empty payload is 5 bytes, as the check against frame(7, "") below shows, so
    // 5 is the whole list request.
    Peer peer(5,
              reply(frame(7, R"([{"pane_id":3,"cwd":"/w","title":"sh","osc_title":null,"alive":true,"owner":null}])")));
    auto panes = peer.client().list();
    ASSERT_TRUE(panes) << panes.error().to_string();
    ASSERT_EQ(panes->size(), 1u);
    EXPECT_EQ((*panes)[0].pane_id, 3u);
    EXPECT_EQ((*panes)[0].title, "sh");
    EXPECT_EQ(peer.request(), frame(7, ""));
  }
  {
    // 6 bytes is the 5-byte frame plus the one-character payload "5".
    Peer peer(
        6,
        reply(frame(
            50,
            R"({"procs":[{"pid":10,"name":"sh","depth":0,"foreground":true,"memory_bytes":4096}],"ports":[],"probe":{"state":"ok"}})")));
    auto procs = peer.client().procs(5);
    ASSERT_TRUE(procs) << procs.error().to_string();
    ASSERT_EQ(procs->procs.size(), 1u);
    EXPECT_EQ(procs->procs[0].name, "sh");
    EXPECT_EQ(peer.request(), frame(50, "5"));
  }
  {
    Peer peer(5, reply(frame(40, VERSION_JSON)));
    auto version = peer.client().version();
    ASSERT_TRUE(version) << version.error().to_string();
    EXPECT_EQ(version->instance, "i1");
    EXPECT_EQ(version->features, std::vector<std::string>{"handoff"});
    EXPECT_EQ(peer.request(), frame(40, ""));
  }
  {
    // The acknowledgement names another pane: still success.
    Peer peer(5 + 13, reply(frame(51, "9")));
    const std::uint8_t hi[] = {'h', 'i'};
    auto sent = peer.client().send_input(4, hi);
    EXPECT_TRUE(sent) << sent.error().to_string();
    EXPECT_EQ(peer.request(), frame(55, "[4,[104,105]]"));
  }
  {
    // kill succeeds even though the peer hangs up without replying.
    Peer peer(6, hang_up);
    EXPECT_TRUE(peer.client().kill(7));
    EXPECT_EQ(peer.request(), frame(6, "7"));
  }
}

TEST(PaneClientTest, RequestFailures) {
  struct Case {
    const char* name;
    std::function<void(int)> answer;
    ErrorKind kind;
    std::string message;
  };
  // Each case answers a version request; the expected message is compared word for word.
  const std::vector<Case> cases = {
      {"server error", reply(frame(8, R"("pane 5 is gone")")), ErrorKind::Other, "pane 5 is gone"},
      {"wrong reply", reply(frame(51, "1")), ErrorKind::InvalidData,
       "unexpected daemon reply to Version: InputAck { pane_id: 1 }"},
      {"closed", hang_up, ErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"closed mid-frame", reply(std::string("\x10\0\0", 3)), ErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"oversize", reply(std::string("\x01\0\0\x04\x28", 5)), ErrorKind::InvalidData,
       "frame payload exceeds MAX_FRAME"},
      {"unknown kind", reply(frame(99, "")), ErrorKind::InvalidData, "unknown DaemonMsg kind 99"},
      {"silent", stay_silent, ErrorKind::TimedOut, "no answer to Version within 300ms"},
      {"partial then silent",
       [](int fd) {
         // Sends only part of a frame and then holds the line open, so the reply is never
         // complete.
         write_bytes(fd, std::string("\x05\0", 2));
         stay_silent(fd);
       },
       ErrorKind::TimedOut, "no answer to Version within 300ms"},
      // Each byte comes well within the limit; the whole reply does not.
      {"trickle",
       [](int fd) {
         // At 20ms a byte, any frame over 15 bytes takes longer than 300ms, and this one is
         // longer.
         for (char c : frame(40, VERSION_JSON)) {
           write_bytes(fd, std::string(1, c));
           std::this_thread::sleep_for(20ms);
         }
       },
       ErrorKind::TimedOut, "no answer to Version within 300ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer(5, c.answer);
    // Only the timeout cases get the short 300ms limit; the rest keep the long limit so a slow
    // machine cannot turn a real reply into a timeout.
    auto version = peer.client(c.kind == ErrorKind::TimedOut ? 300ms : testing::OBSERVE_LIMIT).version();
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error().kind(), c.kind);
    EXPECT_EQ(version.error().message(), c.message);
  }
}

// A server that stops reading, or stops taking connections, holds no
// operation past its limit: the limit counts from before the request's first
// byte, and bounds the connect too.
TEST(PaneClientTest, AServerThatStopsReadingOrAcceptingFailsAtTheLimit) {
  // A megabyte of input, large enough that writing it stalls when the server never reads.
  const std::vector<std::uint8_t> screenful(1 << 20, 'x');
  // The one-megabyte argument makes the Spawn request large enough to stall in the same way.
  ShellSpec long_command{"echo", {std::string(1 << 20, 'a')}, false};
  struct Case {
    const char* name;
    std::function<base::Status(const PaneClient&)> operation;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"send-input", [&](const PaneClient& c) { return c.send_input(3, screenful); },
       "the server did not read the SendInput request within 300ms"},
      {"spawn",
       [&](const PaneClient& c) {
         // Discards the session on success so both operations fit the same Status-returning
         // signature.
         return base::Status(c.spawn(std::nullopt, SIZE, long_command, std::nullopt, std::nullopt).map([](auto&&) {}));
       },
       "the server did not read the Spawn request within 300ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::promise<void> done;
    // The script never reads; it waits on the promise, so the server keeps the connection open but
    // idle.
    ScriptedListener deaf(dir / "pane.sock", [&](int) { done.get_future().wait(); });
    PaneClient client(PaneClient::Socket{deaf.path()});
    client.with_reply_limit(300ms);
    const auto start = std::chrono::steady_clock::now();
    auto result = c.operation(client);
    // Without the limit the call would wait for ever; the message below says
    // the limit is what ended it. The bound only has to stand far above what
    // a starved machine takes to write a megabyte under a sanitizer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    // Releases the script before the listener goes out of scope; each case has its own promise,
    // because get_future may only be called once.
    done.set_value();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::TimedOut);
    EXPECT_EQ(result.error().message(), c.message);
  }

  TempDir dir;
  // This listener is expected not to take the connection, so the limit must also bound the
  // connect.
  testing::FullListener full(dir / "pane.sock");
  PaneClient client(PaneClient::Socket{full.path()});
  client.with_reply_limit(300ms);
  auto version = client.version();
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error().kind(), ErrorKind::TimedOut);
  EXPECT_EQ(version.error().message(),
            "the server at " + full.path().string() + " did not take the connection within 300ms");
}

// The error message includes the debug form of the unexpected reply.
TEST(PaneClientTest, WrongListReplyShowsItsDebugForm) {
  Peer peer(5, reply(frame(40, VERSION_JSON)));
  auto panes = peer.client().list();
  ASSERT_FALSE(panes);
  EXPECT_EQ(
      panes.error().message(),
      R"(unexpected daemon reply to List: Version(DaemonVersion { protocol: 1, build: "b", features: ["handoff"], instance: "i1" }))");
}

// Hand-off succeeds when the peer closes, stays silent or sends an unknown kind; only an explicit
// refusal or a known but wrong reply fails.
TEST(PaneClientTest, HandOffOutcomes) {
  const std::string request = frame(56, R"("/opt/new-server")");
  struct Case {
    const char* name;
    std::function<void(int)> answer;
    std::optional<std::string> error;
    // Short only where the silence is waited out.
    std::chrono::milliseconds limit = testing::OBSERVE_LIMIT;
  };
  const std::vector<Case> cases = {
      {"closed", hang_up, std::nullopt},
      {"silent", stay_silent, std::nullopt, 300ms},
      {"garbage", reply(frame(99, "??")), std::nullopt},
      {"refused", reply(frame(8, R"("no handoff here")")), "no handoff here"},
      {"wrong reply", reply(frame(51, "1")), "unexpected daemon reply to Handoff: InputAck { pane_id: 1 }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The peer reads the whole expected request, so the sent bytes can be compared after every
    // outcome.
    Peer peer(request.size(), c.answer);
    auto done = peer.client(c.limit).hand_off("/opt/new-server");
    if (c.error) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message(), *c.error);
    } else {
      EXPECT_TRUE(done) << done.error().to_string();
    }
    EXPECT_EQ(peer.request(), request);
  }
}

// Each case sets different optional fields and expects a different request kind and shape, and the
// output after the spawned reply must still be delivered.
TEST(PaneClientTest, SpawnSendsTheSmallestFormAndKeepsWhatFollowsSpawned) {
  struct Case {
    std::optional<std::filesystem::path> cwd;
    std::optional<ShellSpec> shell;
    std::optional<std::string> owner;
    std::string request;
  };
  const std::vector<Case> cases = {
      {"/w", std::nullopt, std::nullopt, frame(1, R"(["/w",)" + SIZE_JSON + "]")},
      {std::nullopt, ShellSpec{"sh", {"-l"}, false}, std::nullopt,
       frame(9, "[null," + SIZE_JSON + R"(,{"program":"sh","args":["-l"],"args_are_orvane_defaults":false}])")},
      {"/w", std::nullopt, "agent",
       frame(
           53,
           R"({"cwd":"/w","size":)" + SIZE_JSON +
               R"(,"shell":null,"owner":"agent","workspace":null,"restore":null,"allow_remote_clipboard_write":false})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // The spawned reply and one output frame come in a single write, so the client must keep the
    // bytes it buffered past the spawned reply.
    Peer peer(c.request.size(), [](int fd) {
      write_bytes(fd, frame(1, "12") + frame(3, "hi"));
      stay_silent(fd);
    });
    auto session = peer.client().spawn(c.cwd, SIZE, c.shell, c.owner, std::nullopt);
    ASSERT_TRUE(session) << session.error().to_string();
    EXPECT_EQ(session->pane_id(), 12u);
    auto next = session->output.recv();
    ASSERT_TRUE(next);
    auto* output = std::get_if<DaemonMsg::Output>(&next->msg);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(std::string(output->value.begin(), output->value.end()), "hi");
    // The reading half is its own close-on-exec descriptor above the standard streams.
    EXPECT_GE(session->output.reader(), 3);
    EXPECT_NE(session->output.reader(), session->writer());
    EXPECT_TRUE(::fcntl(session->output.reader(), F_GETFD) & FD_CLOEXEC);
    // Ending the session closes the connection, which lets the silent script return before
    // peer.request() joins it.
    EXPECT_TRUE(std::move(*session).detach());
    EXPECT_EQ(peer.request(), c.request);
  }
}

// Spawn reports its own messages; for a hang-up it says the pane connection closed rather than
// giving the short-read text the one-shot requests give.
TEST(PaneClientTest, SpawnFailures) {
  const std::string request = frame(1, "[null," + SIZE_JSON + "]");
  struct Case {
    std::function<void(int)> answer;
    ErrorKind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {reply(frame(8, R"("no shell")")), ErrorKind::Other, "daemon refused Spawn: no shell"},
      {reply(frame(51, "1")), ErrorKind::InvalidData, "unexpected daemon reply to Spawn: InputAck { pane_id: 1 }"},
      {stay_silent, ErrorKind::TimedOut, "no answer to Spawn within 300ms"},
      {hang_up, ErrorKind::UnexpectedEof, "the daemon closed the pane connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Peer peer(request.size(), c.answer);
    auto session = peer.client(c.kind == ErrorKind::TimedOut ? 300ms : testing::OBSERVE_LIMIT)
                       .spawn(std::nullopt, SIZE, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().kind(), c.kind);
    EXPECT_EQ(session.error().message(), c.message);
  }
}

// Observe is accepted unless a refusal or a closed connection arrives within the limit; a size and
// output in the same burst are kept for recv.
TEST(PaneClientTest, ObserveAcceptance) {
  const std::string request = frame(54, "[7," + SIZE_JSON + "]");
  {
    // A size and output in one burst: accepted, and both come from the buffer.
    Peer peer(request.size(), [](int fd) {
      write_bytes(fd, frame(9, SIZE_JSON) + frame(3, "x"));
      stay_silent(fd);
    });
    auto session = peer.client().observe(7, SIZE);
    ASSERT_TRUE(session) << session.error().to_string();
    EXPECT_EQ(session->pane_id(), 7u);
    auto first = session->output.recv();
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::holds_alternative<DaemonMsg::Size>(first->msg));
    auto second = session->output.recv();
    ASSERT_TRUE(second);
    EXPECT_TRUE(std::holds_alternative<DaemonMsg::Output>(second->msg));
    // Ending with kill closes the connection so the silent script can finish.
    EXPECT_TRUE(std::move(*session).kill());
    EXPECT_EQ(peer.request(), request);
  }
  // Neither silence nor an incomplete header counts as a refusal, so both end in acceptance once
  // the 300ms limit passes.
  for (auto answer :
       std::vector<std::function<void(int)>>{stay_silent,
                                             // Three bytes of a refusal, then nothing: the kind never arrives.
                                             [](int fd) {
                                               write_bytes(fd, std::string("\x06\0\0", 3));
                                               stay_silent(fd);
                                             }}) {
    Peer peer(request.size(), answer);
    // Silence for the whole limit accepts the observation.
    auto session = peer.client(300ms).observe(7, SIZE);
    EXPECT_TRUE(session) << session.error().to_string();
  }
  struct Case {
    std::function<void(int)> answer;
    ErrorKind kind;
    std::string message;
  };
  // A refusal whose payload cannot be read still fails, with a generic message that names the
  // pane.
  const std::vector<Case> failures = {
      {reply(frame(8, R"("no pane 7")")), ErrorKind::Other, "daemon refused Observe: no pane 7"},
      // The refusal's kind is there but its payload is not JSON.
      {reply(frame(8, "{")), ErrorKind::Other, "daemon refused Observe for pane 7"},
      {reply(std::string("\x10\0\0\0\x08", 5)), ErrorKind::Other, "daemon refused Observe for pane 7"},
      {hang_up, ErrorKind::UnexpectedEof, "the daemon closed the connection without answering Observe for pane 7"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.message);
    Peer peer(request.size(), c.answer);
    auto session = peer.client().observe(7, SIZE);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().kind(), c.kind);
    EXPECT_EQ(session.error().message(), c.message);
  }
}

// After the observation is accepted, the script records everything the client sends until it
// closes, and each way of ending must send its own frame.
TEST(PaneClientTest, SessionEndsTellTheServer) {
  const std::string request = frame(54, "[7," + SIZE_JSON + "]");
  using End = base::Status (PaneSession::*)()&&;
  const std::vector<std::pair<End, std::string>> ends = {{&PaneSession::detach, frame(5, "")},
                                                         {&PaneSession::kill, frame(6, "7")}};
  for (const auto& [end, told] : ends) {
    SCOPED_TRACE(told);
    std::string after;
    Peer peer(request.size(), [&after](int fd) {
      write_bytes(fd, frame(9, SIZE_JSON));
      after = read_to_end(fd);
    });
    auto session = peer.client().observe(7, SIZE);
    ASSERT_TRUE(session);
    EXPECT_TRUE((std::move(*session).*end)());
    (void)peer.request();
    EXPECT_EQ(after, told);
  }
}

// The bytes, then end of stream.
PaneOutput output_from(const std::string& bytes) {
  auto pair = base::make_socket_pair();
  EXPECT_TRUE(pair);
  write_bytes(pair->second.get(), bytes);
  return PaneOutput(std::move(pair->first));
}

TEST(PaneOutputTest, FramesComeOneAtATime) {
  const std::string big(40000, 'z');
  // Three frames back to back, the last one 40000 bytes long, must come out of recv as three
  // separate messages.
  PaneOutput out = output_from(frame(3, "ab") + frame(6, "0") + frame(2, big));
  auto first = out.recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<DaemonMsg::Output>(first->msg).value, (std::vector<std::uint8_t>{'a', 'b'}));
  auto second = out.recv();
  ASSERT_TRUE(second);
  EXPECT_EQ(std::get<DaemonMsg::Exited>(second->msg).code, 0);
  auto third = out.recv();
  ASSERT_TRUE(third);
  EXPECT_EQ(std::get<DaemonMsg::Snapshot>(third->msg).value.size(), big.size());
  // Once every frame is read, the closed socket shows as UnexpectedEof with the pane-connection
  // message.
  auto end = out.recv();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().kind(), ErrorKind::UnexpectedEof);
  EXPECT_EQ(end.error().message(), "the daemon closed the pane connection");
}

// A frame of unknown kind is fully consumed, so the next recv reaches the frame after it.
TEST(PaneOutputTest, BadFramesAreConsumedOversizeOnesAreNot) {
  PaneOutput out = output_from(frame(99, "") + frame(3, "ok"));
  auto bad = out.recv();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "unknown DaemonMsg kind 99");
  auto good = out.recv();
  ASSERT_TRUE(good);
  EXPECT_TRUE(std::holds_alternative<DaemonMsg::Output>(good->msg));

  // An oversize header is left unread, so every later recv fails with the same error.
  PaneOutput huge = output_from(std::string("\x01\0\0\x04\x03", 5));
  for (int i = 0; i < 2; ++i) {
    auto refused = huge.recv();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "frame payload exceeds MAX_FRAME");
  }
}

}  // namespace
}  // namespace orvane_core::client::pane
