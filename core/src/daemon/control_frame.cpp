/*
 * Encodes and decodes control-channel frames in both directions. Hello frames carry JSON alone.
 * Every other kind shares one body layout, built by body_frame and split by decode_body: an 8-byte
 * little-endian request id, a 4-byte little-endian JSON length, the JSON, then any trailing blob.
 * Each message's to_frame picks a kind and checks the id. Each from_frame dispatches on the kind
 * byte, then checks the header, trailing bytes and id before parsing the JSON. Request id 0 is
 * kept for server events, and every other body message must carry a nonzero id.
 */
#include "orvane_core/daemon/control_frame.h"

#include <fmt/format.h>

namespace orvane_core::daemon::control {
namespace {

using base::ErrorKind;
using Bytes = std::vector<std::uint8_t>;

// One past the largest value the 4-byte JSON length prefix can hold; body_frame refuses JSON of
// this size or more.
constexpr std::uint64_t U32_LIMIT = std::uint64_t{1} << 32;

base::Error invalid(std::string message) { return base::Error(ErrorKind::InvalidData, std::move(message)); }

base::Error frame_too_large(std::uint64_t len) {
  return invalid(fmt::format("control frame of {} bytes exceeds the {}-byte limit", len, MAX_FRAME));
}

base::Error reserved_id(std::string_view name) {
  return invalid(fmt::format("{} used req_id 0, which is reserved for server pushes", name));
}

base::Error trailing_bytes(std::string_view name, std::size_t count) {
  return invalid(fmt::format("{} carries {} trailing bytes; only the *_BLOB kinds may", name, count));
}

// Appends the low width bytes of value, least significant first, and drops any higher bytes; for
// example, 0x0102 with width 4 gives 02 01 00 00.
void put_le(Bytes& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Walks from the last byte back to the first, shifting the running value up by 8 each step, so 02
// 01 00 00 reads back as 0x0102; callers here pass 8 or 4 bytes, which fit in 64 bits.
std::uint64_t get_le(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

// The reply of a whole response frame. One too large to hold fails its own
// call rather than the connection: the frame was read whole, so the stream
// is still in step.
base::Result<ControlReply> reply_of(std::string_view json) {
  auto reply = from_json(json);
  // Only an over-budget parse error becomes an error reply; any other parse failure is returned as
  // is and fails the frame.
  if (!reply && base::json::is_over_budget(reply.error())) {
    return ControlReply::err(WireErrorKind::Other, std::string(protocol::REPLY_TOO_LARGE));
  }
  return reply;
}

// The id, the JSON length, the JSON and the blob, refused before anything is
// allocated when the whole would not fit in one frame.
base::Result<Frame> body_frame(std::uint8_t kind, std::uint64_t req_id, std::string_view json,
                               std::span<const std::uint8_t> blob) {
  // Checked first because put_le keeps only the low 4 bytes, so a longer JSON would leave a prefix
  // that disagrees with the bytes that follow.
  if (json.size() >= U32_LIMIT) return base::fail(invalid("control JSON exceeds the u32 length prefix"));
  // Summed in 64 bits so that a large JSON plus a large blob cannot wrap around before the
  // MAX_FRAME test.
  std::uint64_t len = std::uint64_t{BODY_HEADER_LEN} + json.size() + blob.size();
  if (len > MAX_FRAME) return base::fail(frame_too_large(len));
  Frame frame;
  frame.kind = kind;
  // Reserving the exact total lets the writes below fill the payload with a single allocation.
  frame.payload.reserve(static_cast<std::size_t>(len));
  put_le(frame.payload, req_id, 8);
  put_le(frame.payload, json.size(), 4);
  frame.payload.insert(frame.payload.end(), json.begin(), json.end());
  frame.payload.insert(frame.payload.end(), blob.begin(), blob.end());
  return frame;
}

// Hello frames carry the JSON as the whole payload with no body header, so only the frame limit
// applies.
base::Result<Frame> json_frame(std::uint8_t kind, std::string json) {
  if (json.size() > MAX_FRAME) return base::fail(frame_too_large(json.size()));
  return Frame{kind, Bytes(json.begin(), json.end())};
}

// Views the bytes as characters without copying; the view is valid only while the payload it
// points into lives.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Shared by ControlServerMsg::to_frame and the encode_reply helpers; the flag picks both the frame
// kind and the name shown in the req_id error.
base::Result<Frame> reply_frame(bool with_blob, std::uint64_t req_id, const ControlReply& reply,
                                std::span<const std::uint8_t> blob) {
  if (req_id == 0) return base::fail(reserved_id(with_blob ? "CONTROL_RESPONSE_BLOB" : "CONTROL_RESPONSE"));
  // Serialising the reply can fail, and that error is passed back unchanged.
  auto json = reply_to_json(reply);
  if (!json) return base::fail(std::move(json).error());
  return body_frame(with_blob ? KIND_BODY_BLOB : KIND_BODY, req_id, *json, blob);
}

// Parses the entire payload as one T; client hellos use it because they have no body header.
template <class T>
base::Result<T> read_whole(std::span<const std::uint8_t> payload) {
  return base::json::from_text<T>(as_text(payload));
}

}  // namespace

// Accepts a JSON string holding exactly one character, counted as UTF-8 scalars: each byte that is
// not a continuation byte (10xxxxxx) starts one. For example, "é" as C3 A9 counts 1 and passes,
// "ab" counts 2 and fails, and an empty string counts 0 and fails.
base::Status read_one_char(const base::json::Value& v, std::string& out, const base::json::ReadContext& cx) {
  if (v.type() != base::json::Type::String) return base::fail(base::json::invalid_type(cx, v, "a character"));
  const std::string_view text = v.as_string();
  std::size_t scalars = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++scalars;
  if (scalars != 1) return base::fail(base::json::invalid_value(cx, v, "a character"));
  out = text;
  return {};
}

// Wraps the character in single quotes and puts a backslash before a quote or backslash, so the
// closing quote stays unambiguous.
void debug_char(std::string& out, const std::string& c) {
  out += '\'';
  if (c == "'" || c == "\\") out += '\\';
  out += c;
  out += '\'';
}

// Splits a body payload into id, JSON and blob; the JSON and blob are views into payload, so the
// payload must outlive the returned Body.
base::Result<Body> decode_body(std::span<const std::uint8_t> payload) {
  // A payload shorter than the header cannot hold the id and the length, so it is refused before
  // either is read.
  if (payload.size() < BODY_HEADER_LEN) {
    return base::fail(invalid(
        fmt::format("control payload is {} bytes, shorter than the {}-byte header", payload.size(), BODY_HEADER_LEN)));
  }
  Body body;
  body.req_id = get_le(payload.subspan(0, 8));
  std::uint64_t json_len = get_le(payload.subspan(8, 4));
  // In 64 bits: a length near 2^32 must not wrap around past the check.
  if (json_len + BODY_HEADER_LEN > payload.size()) {
    return base::fail(
        invalid(fmt::format("control json_len {} runs past the {}-byte payload", json_len, payload.size())));
  }
  body.json = as_text(payload.subspan(BODY_HEADER_LEN, static_cast<std::size_t>(json_len)));
  // Everything after the JSON is the blob, which may be empty; each caller decides whether its
  // kind allows one.
  body.blob = payload.subspan(BODY_HEADER_LEN + static_cast<std::size_t>(json_len));
  return body;
}

// ---------------------------------------------------------------------------
// Client to server

base::Result<Frame> ControlClientMsg::to_frame() const {
  // Dispatches on the held alternative at compile time; Request and RequestBlob share the last
  // branch and differ only in kind and blob.
  return std::visit(
      [](const auto& m) -> base::Result<Frame> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Hello>) {
          return json_frame(KIND_HELLO, hello_to_json(m.value));
        } else if constexpr (std::is_same_v<M, Cancel>) {
          // A cancel is a header-only body: the id with a JSON length of 0 and no blob.
          if (m.req_id == 0) return base::fail(reserved_id("CONTROL_CANCEL"));
          return body_frame(KIND_CANCEL_OR_EVENT, m.req_id, {}, {});
        } else {
          constexpr bool with_blob = std::is_same_v<M, RequestBlob>;
          if (m.req_id == 0) return base::fail(reserved_id(with_blob ? "CONTROL_REQUEST_BLOB" : "CONTROL_REQUEST"));
          auto json = to_json(m.request);
          if (!json) return base::fail(std::move(json).error());
          if constexpr (with_blob) return body_frame(KIND_BODY_BLOB, m.req_id, *json, m.blob);
          else return body_frame(KIND_BODY, m.req_id, *json, {});
        }
      },
      msg);
}

// Decodes one client frame by its kind byte. Each failure comes back as an error value. Body kinds
// decode the header, reject trailing bytes where the kind forbids them, check the id, and only
// then parse the JSON.
base::Result<ControlClientMsg> ControlClientMsg::from_frame(std::uint8_t kind, std::span<const std::uint8_t> payload) {
  switch (kind) {
    case KIND_HELLO: {
      // A client hello has no body header; the whole payload is its JSON.
      auto hello = read_whole<ControlHello>(payload);
      if (!hello) return base::fail(std::move(hello).error());
      return ControlClientMsg{Hello{std::move(*hello)}};
    }
    case KIND_BODY: {
      auto body = decode_body(payload);
      if (!body) return base::fail(std::move(body).error());
      // Checked before the id and the JSON, so a plain request carrying a blob is refused without
      // being parsed.
      if (!body->blob.empty()) return base::fail(trailing_bytes("CONTROL_REQUEST", body->blob.size()));
      if (body->req_id == 0) return base::fail(reserved_id("CONTROL_REQUEST"));
      auto request = request_from_json(body->json);
      if (!request) return base::fail(std::move(request).error());
      return ControlClientMsg{Request{body->req_id, std::move(*request)}};
    }
    case KIND_BODY_BLOB: {
      auto body = decode_body(payload);
      if (!body) return base::fail(std::move(body).error());
      if (body->req_id == 0) return base::fail(reserved_id("CONTROL_REQUEST_BLOB"));
      auto request = request_from_json(body->json);
      if (!request) return base::fail(std::move(request).error());
      return ControlClientMsg{
          RequestBlob{body->req_id, std::move(*request), Bytes(body->blob.begin(), body->blob.end())}};
    }
    case KIND_CANCEL_OR_EVENT: {
      auto body = decode_body(payload);
      if (!body) return base::fail(std::move(body).error());
      // A cancel is the header alone.
      std::size_t extra = body->json.size() + body->blob.size();
      // Any JSON or blob bytes count here; a cancel with a 3-byte JSON field reports 3 trailing
      // bytes.
      if (extra != 0) return base::fail(trailing_bytes("CONTROL_CANCEL", extra));
      if (body->req_id == 0) return base::fail(reserved_id("CONTROL_CANCEL"));
      return ControlClientMsg{Cancel{body->req_id}};
    }
    default: return base::fail(invalid(fmt::format("unknown ControlClientMsg kind {}", kind)));
  }
}

// ---------------------------------------------------------------------------
// Server to client

base::Result<ControlServerMsg> ControlServerMsg::from_frame(std::uint8_t kind, std::span<const std::uint8_t> payload) {
  switch (kind) {
    case KIND_HELLO: {
      // The server hello is parsed from the whole payload, like the client's.
      auto hello_ok = hello_ok_from_json(as_text(payload));
      if (!hello_ok) return base::fail(std::move(hello_ok).error());
      return ControlServerMsg{HelloOk{std::move(*hello_ok)}};
    }
    case KIND_BODY: {
      auto body = decode_body(payload);
      if (!body) return base::fail(std::move(body).error());
      if (!body->blob.empty()) return base::fail(trailing_bytes("CONTROL_RESPONSE", body->blob.size()));
      if (body->req_id == 0) return base::fail(reserved_id("CONTROL_RESPONSE"));
      // A reply too large for the JSON budget comes back as an error reply under this id, so only
      // this request fails and the connection stays usable.
      auto reply = reply_of(body->json);
      if (!reply) return base::fail(std::move(reply).error());
      return ControlServerMsg{Response{body->req_id, std::move(*reply)}};
    }
    case KIND_BODY_BLOB: {
      auto body = decode_body(payload);
      if (!body) return base::fail(std::move(body).error());
      if (body->req_id == 0) return base::fail(reserved_id("CONTROL_RESPONSE_BLOB"));
      auto reply = reply_of(body->json);
      if (!reply) return base::fail(std::move(reply).error());
      return ControlServerMsg{
          ResponseBlob{body->req_id, std::move(*reply), Bytes(body->blob.begin(), body->blob.end())}};
    }
    case KIND_CANCEL_OR_EVENT: {
      auto body = decode_body(payload);
      if (!body) return base::fail(std::move(body).error());
      if (!body->blob.empty()) return base::fail(trailing_bytes("CONTROL_EVENT", body->blob.size()));
      // Events are server pushes, so their id must be 0, the reverse of the rule for every other
      // body kind.
      if (body->req_id != 0) {
        return base::fail(invalid(fmt::format("CONTROL_EVENT carried req_id {}; pushes must use 0", body->req_id)));
      }
      // held receives the event's size from event_from_json and is stored in the Event next to it.
      std::size_t held = 0;
      auto event = event_from_json(body->json, held);
      if (!event) return base::fail(std::move(event).error());
      return ControlServerMsg{Event{std::move(*event), held}};
    }
    default: return base::fail(invalid(fmt::format("unknown ControlServerMsg kind {}", kind)));
  }
}

base::Result<Frame> ControlServerMsg::to_frame() const {
  return std::visit(
      [](const auto& m) -> base::Result<Frame> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, HelloOk>) {
          // Unlike hello_to_json, this serialisation can fail, and its error is passed back.
          auto json = base::json::to_text(m.value);
          if (!json) return base::fail(std::move(json).error());
          return json_frame(KIND_HELLO, std::move(*json));
        } else if constexpr (std::is_same_v<M, Event>) {
          // Events always go out with id 0 and no blob; event_to_json reports no failure, so only
          // the frame size checks in body_frame can refuse one.
          return body_frame(KIND_CANCEL_OR_EVENT, 0, event_to_json(m.value), {});
        } else {
          if constexpr (std::is_same_v<M, ResponseBlob>) return reply_frame(true, m.req_id, m.reply, m.blob);
          else return reply_frame(false, m.req_id, m.reply, {});
        }
      },
      msg);
}

// Wraps the hello in a server message so it is encoded by the same code as
// ControlServerMsg::to_frame.
base::Result<Frame> encode_hello_ok(const ControlHelloOk& hello_ok) {
  return ControlServerMsg{ControlServerMsg::HelloOk{hello_ok}}.to_frame();
}

base::Result<Frame> encode_reply(std::uint64_t req_id, const ControlReply& reply) {
  return reply_frame(false, req_id, reply, {});
}

base::Result<Frame> encode_reply_blob(std::uint64_t req_id, const ControlReply& reply,
                                      std::span<const std::uint8_t> blob) {
  return reply_frame(true, req_id, reply, blob);
}

// Builds the same frame that ControlServerMsg::to_frame builds for an Event, without wrapping the
// event in a message first.
base::Result<Frame> encode_event(const ControlEvent& event) {
  return body_frame(KIND_CANCEL_OR_EVENT, 0, event_to_json(event), {});
}

namespace {

// Used by both debug_text overloads to print a blob after the reply or request, as ", blob: "
// followed by its debug form.
void append_blob(std::string& out, const Bytes& blob) {
  out += ", blob: ";
  base::json::debug(out, blob);
}

}  // namespace

// Renders a server message for logs. A response comes out as "Response { req_id: 7, reply: ... }",
// and the blob form adds the blob before the closing brace.
std::string debug_text(const ControlServerMsg& msg) {
  std::string out;
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, ControlServerMsg::HelloOk>) {
          out += "HelloOk(";
          base::json::debug(out, m.value);
          out += ')';
        } else if constexpr (std::is_same_v<M, ControlServerMsg::Event>) {
          out += "Event(";
          append_debug(out, m.value);
          out += ')';
        } else {
          constexpr bool with_blob = std::is_same_v<M, ControlServerMsg::ResponseBlob>;
          // The doubled braces in the format string print a single literal brace.
          out += fmt::format("{} {{ req_id: {}, reply: ", with_blob ? "ResponseBlob" : "Response", m.req_id);
          append_debug(out, m.reply);
          if constexpr (with_blob) append_blob(out, m.blob);
          out += " }";
        }
      },
      msg.msg);
  return out;
}

// Renders a client message for logs in the same shape as the server form; a cancel shows only its
// id.
std::string debug_text(const ControlClientMsg& msg) {
  std::string out;
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, ControlClientMsg::Hello>) {
          out += "Hello(";
          base::json::debug(out, m.value);
          out += ')';
        } else if constexpr (std::is_same_v<M, ControlClientMsg::Cancel>) {
          out += fmt::format("Cancel {{ req_id: {} }}", m.req_id);
        } else {
          constexpr bool with_blob = std::is_same_v<M, ControlClientMsg::RequestBlob>;
          out += fmt::format("{} {{ req_id: {}, request: ", with_blob ? "RequestBlob" : "Request", m.req_id);
          append_debug(out, m.request);
          if constexpr (with_blob) append_blob(out, m.blob);
          out += " }";
        }
      },
      msg.msg);
  return out;
}
std::string debug_text(const ControlHelloOk& hello_ok) { return base::json::debug_text(hello_ok); }

// Written with a bare Writer and returned as a plain string, so encoding a client hello has no
// failure path.
std::string hello_to_json(const ControlHello& hello) {
  base::json::Writer w;
  base::json::write(w, hello);
  return std::move(w.out);
}

// Parses the whole text as a server hello; ControlServerMsg::from_frame uses it for KIND_HELLO
// payloads.
base::Result<ControlHelloOk> hello_ok_from_json(std::string_view text) {
  return base::json::from_text<ControlHelloOk>(text);
}

}  // namespace orvane_core::daemon::control
