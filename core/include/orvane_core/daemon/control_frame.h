#pragma once
// The control channel's frames in both directions: the handshake records, the
// 12-byte body header (request id, JSON length) in front of a request, reply
// or event, and the blob that may follow the JSON.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/base/record.h"
#include "orvane_core/daemon/control_event.h"
#include "orvane_core/daemon/control_reply.h"
#include "orvane_core/daemon/control_request.h"
#include "orvane_core/daemon/frame.h"

namespace orvane_core::daemon::control {

using protocol::Frame;
using protocol::MAX_FRAME;

inline constexpr std::uint8_t KIND_HELLO = 60;
inline constexpr std::uint8_t KIND_BODY = 61;
inline constexpr std::uint8_t KIND_BODY_BLOB = 62;
// A cancel from the client, an event from the server.
inline constexpr std::uint8_t KIND_CANCEL_OR_EVENT = 63;

inline constexpr std::size_t BODY_HEADER_LEN = 12;
// The control dialect this build speaks.
inline constexpr std::uint32_t CONTROL_VERSION = 9;

// The client's handshake.
struct ControlHello {
  std::uint32_t control_version = CONTROL_VERSION;
  std::optional<std::string> workspace;
  std::string client_token;
  std::string client_hostname;
  bool gui = false;
  static constexpr auto json_record() {
    using base::json::field;
    using H = ControlHello;
    return base::json::record<H>("ControlHello", field("control_version", &H::control_version),
                                 field("workspace", &H::workspace), field("client_token", &H::client_token),
                                 field("client_hostname", &H::client_hostname), field("gui", &H::gui));
  }
};

// Reads a JSON string of exactly one Unicode scalar value.
base::Status read_one_char(const base::json::Value& v, std::string& out, const base::json::ReadContext& cx);
// Shows it in single quotes, as a character rather than a text.
void debug_char(std::string& out, const std::string& c);

// The server's handshake answer, kept for the life of the connection.
struct ControlHelloOk {
  std::uint32_t control_version = 0;
  std::uint32_t protocol_version = 0;
  std::string build;
  std::string separator;
  std::string home;
  std::vector<std::string> features;
  std::string instance;
  static constexpr auto json_record() {
    using base::json::field;
    using H = ControlHelloOk;
    return base::json::record<H>("ControlHelloOk", field("control_version", &H::control_version),
                                 field("protocol_version", &H::protocol_version), field("build", &H::build),
                                 field("separator", &H::separator).reads_with(read_one_char).shows_with(debug_char),
                                 field("home", &H::home), field("features", &H::features).or_default(),
                                 field("instance", &H::instance).or_default());
  }
};

namespace client_msg {
struct Hello {
  ControlHello value;
};
struct Request {
  std::uint64_t req_id = 0;
  ControlRequest request;
};
struct RequestBlob {
  std::uint64_t req_id = 0;
  ControlRequest request;
  std::vector<std::uint8_t> blob;
};
struct Cancel {
  std::uint64_t req_id = 0;
};
}  // namespace client_msg

// What a client sends. The messages are frames, not JSON records: their debug
// texts ("Response { req_id: 3, reply: Ok(Unit) }") are put together from the
// debug texts of their contents.
struct ControlClientMsg {
  using Hello = client_msg::Hello;
  using Request = client_msg::Request;
  using RequestBlob = client_msg::RequestBlob;
  using Cancel = client_msg::Cancel;
  std::variant<Hello, Request, RequestBlob, Cancel> msg;

  // The frame's kind and payload (without the 5-byte frame header).
  base::Result<Frame> to_frame() const;
  // The server's side: the message a frame from a client carries.
  static base::Result<ControlClientMsg> from_frame(std::uint8_t kind, std::span<const std::uint8_t> payload);
};

namespace server_msg {
struct HelloOk {
  ControlHelloOk value;
};
struct Response {
  std::uint64_t req_id = 0;
  ControlReply reply;
};
struct ResponseBlob {
  std::uint64_t req_id = 0;
  ControlReply reply;
  std::vector<std::uint8_t> blob;
};
struct Event {
  ControlEvent value;
  // The memory the decoded event holds, as its decoding counted it.
  std::size_t held = 0;
};
}  // namespace server_msg

// What a server sends.
struct ControlServerMsg {
  using HelloOk = server_msg::HelloOk;
  using Response = server_msg::Response;
  using ResponseBlob = server_msg::ResponseBlob;
  using Event = server_msg::Event;
  std::variant<HelloOk, Response, ResponseBlob, Event> msg;

  static base::Result<ControlServerMsg> from_frame(std::uint8_t kind, std::span<const std::uint8_t> payload);
  // The server's side: the frame that carries the message.
  base::Result<Frame> to_frame() const;
};

// A body split into its parts; the views point into the payload.
struct Body {
  std::string_view json;
  std::uint64_t req_id = 0;
  std::span<const std::uint8_t> blob;
};
base::Result<Body> decode_body(std::span<const std::uint8_t> payload);

// Shortcuts for a server loop.
base::Result<Frame> encode_hello_ok(const ControlHelloOk& hello_ok);
base::Result<Frame> encode_reply(std::uint64_t req_id, const ControlReply& reply);
// Always kind 62, the blob possibly empty.
base::Result<Frame> encode_reply_blob(std::uint64_t req_id, const ControlReply& reply,
                                      std::span<const std::uint8_t> blob);
base::Result<Frame> encode_event(const ControlEvent& event);

std::string debug_text(const ControlServerMsg& msg);
std::string debug_text(const ControlClientMsg& msg);
std::string debug_text(const ControlHelloOk& hello_ok);
std::string hello_to_json(const ControlHello& hello);
base::Result<ControlHelloOk> hello_ok_from_json(std::string_view text);

}  // namespace orvane_core::daemon::control
