/*
 * Checks the binary framing of control messages, byte for byte. ControlClientMsg::to_frame gives a
 * kind and a payload, ControlServerMsg::from_frame decodes what the server sends, and
 * encode_reply, encode_reply_blob and encode_event build the server's frames. Kinds 61, 62 and 63
 * share a 12-byte body header: an 8-byte little-endian req_id, then a 4-byte little-endian JSON
 * length, then the JSON. Only the *_BLOB kind may carry further bytes after the JSON. Kind 60 is
 * bare JSON with no header, and req_id 0 is kept for server pushes.
 */
#include "orvane_core/daemon/control_frame.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace orvane_core::daemon::control {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

// Copies the raw bytes of the text, with no terminator, so that a payload can be compared directly
// with a frame.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A body: the id and JSON length as literal little-endian bytes, then the text.
Bytes body(std::initializer_list<std::uint8_t> header, std::string_view rest) {
  // The header comes first, exactly as given, and the text follows it. For example,
  // {5,0,0,0,0,0,0,0,13,0,0,0} means req_id 5 and a 13-byte JSON.
  Bytes out(header);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Any failure must be of kind InvalidData. A success is prefixed with "<ok> ", so that an input
// which should be refused but decodes shows up as a plain mismatch and cannot pass for an error
// message.
std::string server_error(std::uint8_t kind, const Bytes& payload) {
  auto msg = ControlServerMsg::from_frame(kind, payload);
  if (msg) return "<ok> " + debug_text(*msg);
  EXPECT_EQ(msg.error().kind(), base::ErrorKind::InvalidData);
  return msg.error().to_string();
}

// Unlike server_error, this does not check the error kind; it returns either the debug text or the
// message.
std::string server_outcome(std::uint8_t kind, const Bytes& payload) {
  auto msg = ControlServerMsg::from_frame(kind, payload);
  return msg ? debug_text(*msg) : msg.error().to_string();
}

// The Request header writes id 0x0102 low byte first (0x02, 0x01). Its json_len of 13 is
// "machine_get" with its quotes. Cancel is 12 bytes: the id and a zero length. For RequestBlob,
// json_len 6 counts "ping" with its quotes, and the blob bytes 0xff 0x00 follow the JSON. An empty
// blob leaves the 32-byte JSON alone.
TEST(ControlFrame, ClientMessagesAsLiteralBytes) {
  ControlHello hello{9, std::nullopt, "orvane-cli-42", "box", false};
  const struct {
    ControlClientMsg msg;
    std::uint8_t kind;
    Bytes payload;
  } cases[] = {
      {{ControlClientMsg::Hello{hello}},
       60,
       bytes(
           R"({"control_version":9,"workspace":null,"client_token":"orvane-cli-42","client_hostname":"box","gui":false})")},
      {{ControlClientMsg::Cancel{7}}, 63, Bytes{7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{ControlClientMsg::Request{0x0102, ControlRequest{ControlRequest::MachineGet{}}}},
       61,
       body({0x02, 0x01, 0, 0, 0, 0, 0, 0, 13, 0, 0, 0}, R"("machine_get")")},
      {{ControlClientMsg::RequestBlob{1, ControlRequest{ControlRequest::Ping{}}, {0xff, 0x00}}},
       62,
       body({1, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0}, "\"ping\"\xff\x00"s)},
      {{ControlClientMsg::RequestBlob{2, ControlRequest{ControlRequest::WriteFile{"/tmp/a"}}, {}}},
       62,
       body({2, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0}, R"({"write_file":{"path":"/tmp/a"}})")},
  };
  // The kind and the payload are both compared. The message's debug text names the failing case.
  for (const auto& c : cases) {
    auto frame = c.msg.to_frame();
    ASSERT_TRUE(frame) << frame.error().to_string();
    EXPECT_EQ(frame->kind, c.kind);
    EXPECT_EQ(frame->payload, c.payload) << debug_text(c.msg);
  }
}

TEST(ControlFrame, ReservedIdIsRefusedBeforeTheJson) {
  // The folder is not UTF-8: the id must be refused before the JSON fails.
  ControlRequest bad_json{
      ControlRequest::WorkspaceSetFolder{WorkspaceId{}, std::filesystem::path(std::string("\xff"))}};
  // bad_json's folder holds the byte 0xff, which is not UTF-8, so encoding its JSON would fail.
  // The id 0 cases must still report the reserved id, which shows the id is checked before the
  // JSON is built. The id 3 case shows the JSON failure once the id is valid.
  const struct {
    ControlClientMsg msg;
    std::string_view message;
  } cases[] = {
      {{ControlClientMsg::Request{0, bad_json}}, "CONTROL_REQUEST used req_id 0, which is reserved for server pushes"},
      {{ControlClientMsg::RequestBlob{0, bad_json, {}}},
       "CONTROL_REQUEST_BLOB used req_id 0, which is reserved for server pushes"},
      {{ControlClientMsg::Cancel{0}}, "CONTROL_CANCEL used req_id 0, which is reserved for server pushes"},
      {{ControlClientMsg::Request{3, bad_json}}, "path contains invalid UTF-8 characters"},
  };
  // Every refusal here, whether of the id or of the path, must be of kind InvalidData.
  for (const auto& c : cases) {
    auto frame = c.msg.to_frame();
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().kind(), base::ErrorKind::InvalidData);
    EXPECT_EQ(frame.error().to_string(), c.message);
  }
}

TEST(ControlFrame, BodyOfExactlyTheFrameLimitIsEncoded) {
  // {"stat":{"path":"…"}} is 20 bytes around the path; the header adds 12.
  const std::size_t around = 20 + BODY_HEADER_LEN;
  // MAX_FRAME is 67108864 according to the refusal message below. The payload is 12 header bytes
  // plus 20 JSON bytes plus the path, so a path of MAX_FRAME minus 32 fills the limit exactly and
  // is accepted.
  ControlRequest fits{ControlRequest::Stat{std::string(MAX_FRAME - around, 'x')}};
  auto frame = ControlClientMsg{ControlClientMsg::Request{1, fits}}.to_frame();
  ASSERT_TRUE(frame) << frame.error().to_string();
  EXPECT_EQ(frame->payload.size(), MAX_FRAME);

  // One more path byte gives 67108865 bytes, which the encoder refuses instead of sending.
  ControlRequest over{ControlRequest::Stat{std::string(MAX_FRAME - around + 1, 'x')}};
  auto refused = ControlClientMsg{ControlClientMsg::Request{1, over}}.to_frame();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "control frame of 67108865 bytes exceeds the 67108864-byte limit");
}

// In the kind 62 cases, json_len 13 marks off {"ok":"unit"}, so the trailing "abc" becomes the
// blob [97, 98, 99], and no trailing bytes give an empty blob. An event must use id 0. A handshake
// answer may have surrounding spaces, unknown fields and any single-character separator, including
// a non-ASCII one. Missing features and instance default to empty, and the positional array form
// is also accepted.
TEST(ControlFrame, ServerMessagesDecode) {
  const struct {
    std::uint8_t kind;
    Bytes payload;
    std::string_view debug;
  } cases[] = {
      {61, body({5, 0, 0, 0, 0, 0, 0, 0, 13, 0, 0, 0}, R"({"ok":"pong"})"), "Response { req_id: 5, reply: Ok(Pong) }"},
      {62, body({5, 0, 0, 0, 0, 0, 0, 0, 13, 0, 0, 0}, R"({"ok":"unit"}abc)"),
       "ResponseBlob { req_id: 5, reply: Ok(Unit), blob: [97, 98, 99] }"},
      {62, body({5, 0, 0, 0, 0, 0, 0, 0, 13, 0, 0, 0}, R"({"ok":"unit"})"),
       "ResponseBlob { req_id: 5, reply: Ok(Unit), blob: [] }"},
      {63, body({0, 0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 0}, R"("layout_resync")"), "Event(LayoutResync)"},
      {60, bytes(R"( {"control_version":9,"protocol_version":3,"build":"b","separator":"/","home":"/h"} )"),
       R"(HelloOk(ControlHelloOk { control_version: 9, protocol_version: 3, build: "b", separator: '/', home: "/h", features: [], instance: "" }))"},
      {60,
       bytes(
           R"({"x":{"y":1},"control_version":9,"protocol_version":3,"build":"b","separator":"é","home":"/h","features":["f"],"instance":"i"})"),
       R"(HelloOk(ControlHelloOk { control_version: 9, protocol_version: 3, build: "b", separator: 'é', home: "/h", features: ["f"], instance: "i" }))"},
      {60, bytes(R"([9,3,"b","/","/h"])"),
       R"(HelloOk(ControlHelloOk { control_version: 9, protocol_version: 3, build: "b", separator: '/', home: "/h", features: [], instance: "" }))"},
  };
  for (const auto& c : cases) EXPECT_EQ(server_outcome(c.kind, c.payload), c.debug);
}

// json_len 100 needs 112 bytes but only 40 are given. With 0xfffffff8, adding the 12 header bytes
// in 32-bit arithmetic would wrap 4294967300 down to 4, which would pass against 13, so the check
// must not do that. "bad123" reports its 3 trailing bytes even though its id and JSON are also
// bad, and "bad" reports id 0 before its JSON. In the case with 15-byte JSON, " x" lies inside the
// JSON, so the parser reports it. The handshake cases refuse a missing home, a separator that is
// not exactly one character, a duplicate field, an extra array element and trailing text.
TEST(ControlFrame, ServerMessageRefusals) {
  const struct {
    std::uint8_t kind;
    Bytes payload;
    std::string_view message;
  } cases[] = {
      {61, Bytes(11, 0), "control payload is 11 bytes, shorter than the 12-byte header"},
      {62, Bytes(11, 0), "control payload is 11 bytes, shorter than the 12-byte header"},
      {63, Bytes(11, 0), "control payload is 11 bytes, shorter than the 12-byte header"},
      {61, body({1, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0}, std::string(28, ' ')),
       "control json_len 100 runs past the 40-byte payload"},
      // A length near 2^32 must not wrap past the check.
      {61, body({1, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0xff, 0xff, 0xff}, "x"),
       "control json_len 4294967288 runs past the 13-byte payload"},
      // Trailing bytes are judged before the id, and the id before the JSON.
      {61, body({0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}, "bad123"),
       "CONTROL_RESPONSE carries 3 trailing bytes; only the *_BLOB kinds may"},
      {61, body({0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}, "bad"),
       "CONTROL_RESPONSE used req_id 0, which is reserved for server pushes"},
      {62, body({0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}, "bad"),
       "CONTROL_RESPONSE_BLOB used req_id 0, which is reserved for server pushes"},
      {63, body({5, 0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 0}, R"("layout_resync")"),
       "CONTROL_EVENT carried req_id 5; pushes must use 0"},
      {63, body({0, 0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 0}, R"("layout_resync"xy)"),
       "CONTROL_EVENT carries 2 trailing bytes; only the *_BLOB kinds may"},
      {61, body({1, 0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 0}, R"({"ok":"unit"} x)"),
       "trailing characters at line 1 column 15"},
      {64, Bytes{}, "unknown ControlServerMsg kind 64"},
      {0, Bytes{}, "unknown ControlServerMsg kind 0"},
      {60, bytes(R"({"control_version":9,"protocol_version":3,"build":"b","separator":"/"})"),
       "missing field `home` at line 1 column 70"},
      {60, bytes(R"({"control_version":9,"protocol_version":3,"build":"b","separator":"ab","home":"/h"})"),
       "invalid value: string \"ab\", expected a character at line 1 column 70"},
      {60, bytes(R"({"control_version":9,"protocol_version":3,"build":"b","separator":"","home":"/h"})"),
       "invalid value: string \"\", expected a character at line 1 column 68"},
      {60, bytes(R"({"control_version":9,"control_version":9})"),
       "duplicate field `control_version` at line 1 column 39"},
      {60, bytes(R"([9,3,"b","/","/h",[],"",1])"), "trailing characters at line 1 column 25"},
      {60, bytes(R"({"control_version":9,"protocol_version":3,"build":"b","separator":"/","home":"/h"} x)"),
       "trailing characters at line 1 column 84"},
  };
  // The kind is printed as an int, because a uint8_t would stream as a character.
  for (const auto& c : cases) EXPECT_EQ(server_error(c.kind, c.payload), c.message) << int(c.kind);
}

TEST(ControlFrame, ServerSideReadsWhatTheClientWrites) {
  // Each frame the client writes must decode on the server side to a message with the same debug
  // text. This includes a hello with a workspace and gui set, and a blob request.
  const ControlClientMsg msgs[] = {
      {ControlClientMsg::Hello{{9, "ws", "t", "h", true}}},
      {ControlClientMsg::Request{9, ControlRequest{ControlRequest::Status{}}}},
      {ControlClientMsg::RequestBlob{10, ControlRequest{ControlRequest::WriteFile{"/f"}}, {1, 2}}},
      {ControlClientMsg::Cancel{11}},
  };
  for (const auto& msg : msgs) {
    auto frame = msg.to_frame();
    ASSERT_TRUE(frame);
    auto back = ControlClientMsg::from_frame(frame->kind, frame->payload);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(debug_text(*back), debug_text(msg));
  }
  // On the server side, kind 63 is a cancel, not an event. The same rules apply as for server
  // frames: no trailing bytes outside the blob kind, no id 0, and no unknown kind. Bytes(12,0) is
  // a cancel whose id is 0.
  const struct {
    std::uint8_t kind;
    Bytes payload;
    std::string_view message;
  } refusals[] = {
      {63, body({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "zz"),
       "CONTROL_CANCEL carries 2 trailing bytes; only the *_BLOB kinds may"},
      {63, Bytes(12, 0), "CONTROL_CANCEL used req_id 0, which is reserved for server pushes"},
      {61, body({0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0}, R"("ping")"),
       "CONTROL_REQUEST used req_id 0, which is reserved for server pushes"},
      {61, body({1, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0}, R"("ping"!)"),
       "CONTROL_REQUEST carries 1 trailing bytes; only the *_BLOB kinds may"},
      {65, Bytes{}, "unknown ControlClientMsg kind 65"},
  };
  for (const auto& c : refusals) {
    auto msg = ControlClientMsg::from_frame(c.kind, c.payload);
    ASSERT_FALSE(msg);
    EXPECT_EQ(msg.error().to_string(), c.message);
  }
}

TEST(ControlFrame, ServerFramesAsLiteralBytes) {
  // The 41-byte JSON is {"err":{"kind":"not_found","msg":"gone"}}, and NotFound is written as
  // "not_found".
  auto reply = encode_reply(3, ControlReply::err(WireErrorKind::NotFound, "gone"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->kind, 61);
  EXPECT_EQ(reply->payload,
            body({3, 0, 0, 0, 0, 0, 0, 0, 41, 0, 0, 0}, R"({"err":{"kind":"not_found","msg":"gone"}})"));

  // The blob byte 9 comes straight after the 13-byte JSON and is not counted in json_len.
  auto blob = encode_reply_blob(4, ControlReply::ok(ReplyOk{ReplyOk::Unit{}}), Bytes{9});
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->kind, 62);
  EXPECT_EQ(blob->payload, body({4, 0, 0, 0, 0, 0, 0, 0, 13, 0, 0, 0}, "{\"ok\":\"unit\"}\x09"));

  // An event always uses id 0. Its 27-byte JSON uses the object form even though the reader also
  // accepts [2].
  auto event = encode_event(ControlEvent{ControlEvent::WatchOverflow{2}});
  ASSERT_TRUE(event);
  EXPECT_EQ(event->kind, 63);
  EXPECT_EQ(event->payload, body({0, 0, 0, 0, 0, 0, 0, 0, 27, 0, 0, 0}, R"({"watch_overflow":{"id":2}})"));

  // The server-side encoder refuses id 0 for a reply with the same reserved-id message that the
  // client side uses.
  auto zero = encode_reply(0, ControlReply::ok(ReplyOk{ReplyOk::Unit{}}));
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().to_string(), "CONTROL_RESPONSE used req_id 0, which is reserved for server pushes");
}

}  // namespace
}  // namespace orvane_core::daemon::control
