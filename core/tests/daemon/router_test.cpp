/*
 * Tests the client side of routing a socket. It checks RouteHeader's JSON, the ack forms
 * RouteAck::from_payload accepts, and negotiate. negotiate sends the header as a kind 51 frame,
 * answers kind 52 prompts with kind 53 frames, and stops after a kind 51 ack. ScriptedPeer plays a
 * fake server on the other end, and server() makes it consume the header frame before the rest of
 * its script. Further tests cover failures, the stream position after the ack, and the single time
 * limit for the whole negotiation, including a blocked write.
 */
#include "orvane_core/daemon/router.h"

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/daemon/protocol.h"
#include "support/frame_fixture.h"
#include "support/scripted_peer.h"

namespace orvane_core::daemon::router {
namespace {

using namespace std::chrono_literals;
using base::ErrorKind;
using testing::frame;
using testing::read_exactly;
using testing::read_to_end;
using testing::ScriptedPeer;
using testing::write_bytes;

// The frame server() reads is this text's size plus the five-byte frame header.
const std::string HEADER_PANE =
    R"({"target":{"wsl":{"distro":"deb"}},"server_command":null,"channel":"pane","action":"forward"})";

// The target is wsl "deb", with no server_command and the Forward action.
RouteHeader wsl_header(RouteChannel channel = RouteChannel::Pane) {
  return RouteHeader{RouteTarget{RouteTarget::Wsl{"deb"}}, std::nullopt, channel, RouteAction::Forward};
}

// Reads the header frame, then plays `rest`.
ScriptedPeer server(std::function<void(int)> rest, std::string* header = nullptr) {
  // Exactly the pane header's frame is read, so this fits only negotiations that send HEADER_PANE;
  // a control header is three bytes longer.
  return ScriptedPeer([rest = std::move(rest), header](int fd) {
    std::string got = read_exactly(fd, 5 + HEADER_PANE.size());
    if (header) *header = got;
    rest(fd);
  });
}

// Keys follow declaration order (target, server_command, channel, action), and enum values are
// written in lowercase snake_case.
TEST(RouteHeaderTest, WrittenInDeclarationOrder) {
  EXPECT_EQ(*protocol::to_json(wsl_header()), HEADER_PANE);
  EXPECT_EQ(*protocol::to_json(wsl_header(RouteChannel::Control)),
            R"({"target":{"wsl":{"distro":"deb"}},"server_command":null,"channel":"control","action":"forward"})");
  RouteHeader stdio{RouteTarget{RouteTarget::LocalStdio{"srv", {}}}, std::nullopt, RouteChannel::Pane,
                    RouteAction::Forward};
  EXPECT_EQ(
      *protocol::to_json(stdio),
      R"({"target":{"local_stdio":{"program":"srv","args":[]}},"server_command":null,"channel":"pane","action":"forward"})");
  protocol::NativeSshSpec box;
  box.host = "box";
  std::string ssh = *protocol::to_json(
      RouteHeader{RouteTarget{RouteTarget::Ssh{box}}, std::nullopt, RouteChannel::Pane, RouteAction::Forward});
  // Only the start of the ssh spec and the keys that follow it are checked; the spec's own middle
  // is left to the RouteTarget tests.
  EXPECT_EQ(ssh.rfind(R"({"target":{"ssh":{"host":"box",)", 0), 0u) << ssh;
  EXPECT_NE(ssh.find(R"(}},"server_command":null,"channel":"pane","action":"forward"})"), std::string::npos) << ssh;
}

TEST(RouteAckTest, Forms) {
  struct Case {
    std::string payload;
    std::optional<ErrorKind> kind;  // none: accepted
    std::string message;
  };
  // Unknown keys are ignored, even an error text alongside ok true, and trailing whitespace is
  // allowed. The array form is positional (ok, link, action, error), and the later elements may be
  // left out. With ok false the kind is Other, and the message is the error text or "route
  // refused" when there is none. A missing or duplicate ok, an unknown action or trailing
  // characters give InvalidData.
  const std::vector<Case> cases = {
      {R"({"ok":true})", std::nullopt, ""},
      {R"({"extra":{"a":[1]},"ok":true,"link":"l1","action":"restart_server","error":"ignored"} )", std::nullopt, ""},
      {"[true]", std::nullopt, ""},
      {R"([true,"l1",null,null])", std::nullopt, ""},
      {R"({"ok":false})", ErrorKind::Other, "route refused"},
      {R"({"ok":false,"error":"no such link"})", ErrorKind::Other, "no such link"},
      {R"({"ok":false,"error":""})", ErrorKind::Other, ""},
      {R"([false,null,null,"down"])", ErrorKind::Other, "down"},
      {R"({"link":"l1"})", ErrorKind::InvalidData, "missing field `ok` at line 1 column 13"},
      {R"({"ok":true,"ok":true})", ErrorKind::InvalidData, "duplicate field `ok` at line 1 column 16"},
      {R"({"ok":true,"action":"jump"})", ErrorKind::InvalidData,
       "unknown variant `jump`, expected one of `forward`, `restart_server`, `replace_server` at line 1 column 26"},
      {R"({"ok":true} x)", ErrorKind::InvalidData, "trailing characters at line 1 column 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    auto ack =
        RouteAck::from_payload(std::span(reinterpret_cast<const std::uint8_t*>(c.payload.data()), c.payload.size()));
    // Accepted forms are checked only for ok being true.
    if (!c.kind) {
      ASSERT_TRUE(ack) << ack.error().to_string();
      EXPECT_TRUE(ack->ok);
      continue;
    }
    ASSERT_FALSE(ack);
    EXPECT_EQ(ack.error().kind(), *c.kind);
    EXPECT_EQ(ack.error().message(), c.message);
  }
}

TEST(NegotiateTest, AnswersPromptsInOrderBeforeReadingOn) {
  std::string header, answers;
  auto peer = server(
      [&](int fd) {
        // Each prompt is sent as kind 52, and the script then waits for the whole answer before
        // sending the next. negotiate must therefore reply to a prompt before reading on. A length
        // of 0 marks a prompt that gets no reply.
        auto ask = [&](const std::string& prompt, std::size_t answer_len) {
          write_bytes(fd, frame(52, prompt));
          if (answer_len) answers += read_exactly(fd, answer_len);
        };
        const std::string cancelled9 = R"({"auth":{"request_id":9,"response":"Cancelled"}})";
        const std::string declined3 = R"({"install":{"request_id":3,"approve":false}})";
        const std::string cancelled10 = R"({"auth":{"request_id":10,"response":"Cancelled"}})";
        // 5 + size is the frame header plus the answer's JSON.
        ask(R"({"auth":{"request_id":9,"prompt":{"Password":{"user":"u","host":"h"}}}})", 5 + cancelled9.size());
        ask(R"({"mismatch":{"daemons":[]}})", 0);
        ask(R"({"install":{"request_id":3,"request":{"host":"h","version":"2","asset":"a","source_url":"u","remote_path":"p","size_bytes":1,"sha256":"s"}}})",
            5 + declined3.size());
        ask(R"({"install_progress":{"host":"h","phase":"restarting"}})", 0);
        ask(R"({"auth":{"request_id":10,"prompt":{"Banner":{"text":"hello"}}}})", 5 + cancelled10.size());
        // The ack ends the negotiation. read_to_end then collects anything else the client writes
        // before it shuts down writing.
        write_bytes(fd, frame(51, R"({"ok":true})"));
        answers += read_to_end(fd);
      },
      &header);
  auto ack = negotiate(peer.fd(), wsl_header());
  ASSERT_TRUE(ack) << ack.error().to_string();
  ::shutdown(peer.fd(), SHUT_WR);
  peer.join();
  EXPECT_EQ(header, frame(51, HEADER_PANE));
  // Exactly three answers come back, in prompt order, and nothing follows the ack.
  EXPECT_EQ(answers, frame(53, R"({"auth":{"request_id":9,"response":"Cancelled"}})") +
                         frame(53, R"({"install":{"request_id":3,"approve":false}})") +
                         frame(53, R"({"auth":{"request_id":10,"response":"Cancelled"}})"));
}

TEST(NegotiateTest, Failures) {
  struct Case {
    const char* name;
    std::string from_server;
    ErrorKind kind;
    std::string message;
  };
  // A kind 8 frame holding a JSON string fails with Other and that string. A kind 8 frame that is
  // not a string, like kinds 7 and 99, gives "expected a route ack, got kind N". "closed
  // mid-frame" announces 32 bytes of kind 0x33 (51) but sends one. End of stream, an oversized
  // length, and bad ack or prompt JSON also end the negotiation.
  const std::vector<Case> cases = {
      {"refused", frame(51, R"({"ok":false,"error":"no link to box"})"), ErrorKind::Other, "no link to box"},
      {"server error", frame(8, R"("no route")"), ErrorKind::Other, "no route"},
      {"undecodable error", frame(8, "5"), ErrorKind::InvalidData, "expected a route ack, got kind 8"},
      {"pane list", frame(7, "[]"), ErrorKind::InvalidData, "expected a route ack, got kind 7"},
      {"no message", frame(99, ""), ErrorKind::InvalidData, "expected a route ack, got kind 99"},
      {"closed", "", ErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"closed mid-frame", std::string("\x20\0\0\0\x33{", 6), ErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"oversize", std::string("\x01\0\0\x04", 4), ErrorKind::InvalidData, "frame payload exceeds MAX_FRAME"},
      {"bad ack", frame(51, "{}"), ErrorKind::InvalidData, "missing field `ok` at line 1 column 2"},
      {"bad prompt", frame(52, R"({"auth":{"request_id":-1,"prompt":{"Banner":{"text":""}}}})"), ErrorKind::InvalidData,
       "invalid value: integer `-1`, expected u64 at line 1 column 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string after;
    // The script sends its bytes, shuts its writing side and records whatever the client writes
    // afterwards, which must be nothing.
    auto peer = server([&](int fd) {
      write_bytes(fd, c.from_server);
      ::shutdown(fd, SHUT_WR);
      after = read_to_end(fd);
    });
    auto ack = negotiate(peer.fd(), wsl_header());
    ::shutdown(peer.fd(), SHUT_WR);
    peer.join();
    ASSERT_FALSE(ack);
    EXPECT_EQ(ack.error().kind(), c.kind);
    EXPECT_EQ(ack.error().message(), c.message);
    EXPECT_EQ(after, "") << "nothing is answered after a failure";
  }
}

// negotiate reads only up to the end of the ack, so the kind 40 frame after it is still there for
// read_frame.
TEST(NegotiateTest, LeavesTheFarServersFirstFrameOnTheStream) {
  const std::string far_frame = frame(40, R"({"protocol":1})");
  auto peer = server([&](int fd) {
    write_bytes(fd, frame(52, R"({"mismatch":{"daemons":[]}})") + frame(51, R"({"ok":true})") + far_frame);
    (void)read_to_end(fd);
  });
  auto ack = negotiate(peer.fd(), wsl_header());
  ASSERT_TRUE(ack) << ack.error().to_string();
  auto next = protocol::read_frame(peer.fd());
  ASSERT_TRUE(next) << next.error().to_string();
  EXPECT_EQ(next->kind, 40);
  EXPECT_EQ(std::string(next->payload.begin(), next->payload.end()), R"({"protocol":1})");
  ::shutdown(peer.fd(), SHUT_WR);
}

TEST(NegotiateTest, EachAwaitedFrameHasALimit) {
  auto peer = server([&](int fd) {
    // After the prompt comes only half a length field, and then the server stalls.
    write_bytes(fd, frame(52, R"({"mismatch":{"daemons":[]}})") + std::string("\x05\0", 2));
    (void)read_to_end(fd);
  });
  auto started = std::chrono::steady_clock::now();
  auto ack = negotiate(peer.fd(), wsl_header(), 150ms);
  // The wait lasts at least the limit, and the message shows it through duration_text.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
  ::shutdown(peer.fd(), SHUT_WR);
  ASSERT_FALSE(ack);
  EXPECT_EQ(ack.error().kind(), ErrorKind::TimedOut);
  EXPECT_EQ(ack.error().message(), "the local server did not go on with the route within 150ms");
}

// Prompts that keep coming do not push the limit back: it covers the whole
// negotiation, not each frame.
TEST(NegotiateTest, PromptsWithoutEndDoNotExtendTheLimit) {
  auto peer = server([&](int fd) {
    // Far longer than the limit, so that a limit per frame would show as a
    // refusal after the prompts stop rather than as a time-out.
    const std::string prompt = frame(52, R"({"mismatch":{"daemons":[{"host":"h","wanted_version":"2"}]}})");
    for (int i = 0; i < 400; ++i) {
      // MSG_NOSIGNAL makes send fail, ending the loop, once the client side is shut, instead of
      // raising SIGPIPE. The 400 sends 25ms apart take about 10s.
      if (::send(fd, prompt.data(), prompt.size(), MSG_NOSIGNAL) < 0) return;
      std::this_thread::sleep_for(25ms);
    }
    write_bytes(fd, frame(51, R"({"ok":false,"error":"the prompts ran out"})"));
  });
  auto started = std::chrono::steady_clock::now();
  auto ack = negotiate(peer.fd(), wsl_header(), 300ms);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  ::shutdown(peer.fd(), SHUT_RDWR);
  ASSERT_FALSE(ack);
  EXPECT_EQ(ack.error().kind(), ErrorKind::TimedOut) << ack.error().message();
  EXPECT_EQ(ack.error().message(), "the local server did not go on with the route within 300ms");
}

// A server that asks and asks but reads none of the answers: once the
// socket's buffers are full the next answer cannot be written, and that
// write ends at the same limit.
TEST(NegotiateTest, AnswersThatCannotBeWrittenEndAtTheLimit) {
  // Both are prompts that need an answer, so the client writes back after each one read.
  const std::vector<std::string> prompts = {
      R"({"auth":{"request_id":1,"prompt":{"Password":{"user":"u","host":"h"}}}})",
      R"({"install":{"request_id":1,"request":{"host":"h","version":"2","asset":"a","source_url":"u","remote_path":"p","size_bytes":1,"sha256":"s"}}})",
  };
  for (const std::string& prompt : prompts) {
    SCOPED_TRACE(prompt);
    auto peer = ScriptedPeer([frame = frame(52, prompt)](int fd) {
      // The script sends until send fails and never reads. The client's answers fill the buffers,
      // and its next write blocks until the limit; shutdown later makes send fail.
      while (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) >= 0) {
      }
    });
    auto started = std::chrono::steady_clock::now();
    auto ack = negotiate(peer.fd(), wsl_header(), 300ms);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    ::shutdown(peer.fd(), SHUT_RDWR);
    peer.join();
    ASSERT_FALSE(ack);
    EXPECT_EQ(ack.error().kind(), ErrorKind::TimedOut) << ack.error().message();
    EXPECT_EQ(ack.error().message(), "the local server did not go on with the route within 300ms");
  }
}

// Whole seconds are written as "Ns" and times under a second as "Nms". Other times are fractional
// seconds without trailing zeros: 1500ms gives "1.5s" and 1250ms gives "1.25s".
TEST(DurationTextTest, AsMessagesShowIt) {
  EXPECT_EQ(duration_text(15s), "15s");
  EXPECT_EQ(duration_text(200ms), "200ms");
  EXPECT_EQ(duration_text(1500ms), "1.5s");
  EXPECT_EQ(duration_text(1250ms), "1.25s");
}

}  // namespace
}  // namespace orvane_core::daemon::router
