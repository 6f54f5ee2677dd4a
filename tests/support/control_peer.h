/*
 * Builds and parses the control wire format by hand, for tests that play the server. A frame is a
 * 4-byte little-endian length, one kind byte and the payload. A reply or event payload is an
 * 8-byte request id, a 4-byte JSON length, the JSON, then any blob. read_peer_frame and PeerFrame
 * take apart what the client sends using the same layout, and accept_hello does the opening
 * exchange.
 */
#pragma once
// The server's side of a control connection for scripted peers: frames are
// put together from literal JSON texts, never by the library's encoder.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/scripted_peer.h"

namespace orvane_core::testing::control_peer {

inline constexpr std::string_view HELLO_OK =
    R"({"control_version":9,"protocol_version":3,"build":"t1","separator":"/","home":"/h","features":["x"],"instance":"i1"})";

// Writes the lowest byte first, so le(0x0102, 4) gives the bytes 02 01 00 00; bytes above width
// are dropped.
inline std::string le(std::uint64_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

inline std::string frame(std::uint8_t kind, std::string_view payload) {
  return le(payload.size(), 4) + static_cast<char>(kind) + std::string(payload);
}

inline std::string body(std::uint64_t req_id, std::string_view json, std::string_view blob = {}) {
  return le(req_id, 8) + le(json.size(), 4) + std::string(json) + std::string(blob);
}

inline std::string reply_frame(std::uint64_t req_id, std::string_view json) { return frame(61, body(req_id, json)); }
inline std::string reply_blob_frame(std::uint64_t req_id, std::string_view json, std::string_view blob) {
  return frame(62, body(req_id, json, blob));
}
// Events carry request id 0, since they answer no request.
inline std::string event_frame(std::string_view json) { return frame(63, body(0, json)); }

struct PeerFrame {
  int kind = -1;  // -1 at end of stream
  std::string payload;

  std::uint64_t req_id() const {
    std::uint64_t id = 0;
    // Walks bytes 7 down to 0 so byte 0 ends up lowest; at() throws if the payload is shorter than
    // 8 bytes.
    for (int i = 7; i >= 0; --i) id = (id << 8) | static_cast<unsigned char>(payload.at(i));
    return id;
  }
  std::string json() const {
    std::uint64_t len = 0;
    for (int i = 11; i >= 8; --i) len = (len << 8) | static_cast<unsigned char>(payload.at(i));
    // substr clamps, so a length running past the end yields the rest of the payload.
    return payload.substr(12, len);
  }
  std::string blob() const { return payload.substr(12 + json().size()); }
};

inline PeerFrame read_peer_frame(int fd) {
  std::string header = read_exactly(fd, 5);
  // A header cut short by end of stream returns the default frame, with kind -1.
  if (header.size() < 5) return {};
  std::uint64_t len = 0;
  for (int i = 3; i >= 0; --i) len = (len << 8) | static_cast<unsigned char>(header[i]);
  PeerFrame f;
  f.kind = static_cast<unsigned char>(header[4]);
  f.payload = read_exactly(fd, len);
  return f;
}

// Reads the client's HELLO and answers it.
inline PeerFrame accept_hello(int fd, std::string_view hello_ok = HELLO_OK) {
  PeerFrame hello = read_peer_frame(fd);
  write_bytes(fd, frame(60, hello_ok));
  return hello;
}

}  // namespace orvane_core::testing::control_peer
