// Arbitrary bytes as control frames, in both directions.
//
// Input: one byte that picks how many bytes a single read may return (0 means
// no limit), then the bytes. They are read as a stream of frames, and each
// frame is decoded as a server message (handshake answer, reply or event) and
// as a client message (hello, request or cancel); they are also taken whole as
// one frame whose kind is their first byte. Whatever decodes must encode, and
// what it encodes must decode and encode to the same bytes again. Every
// refusal must be invalid data, or the end of the stream.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "frame_stream.h"
#include "orvane_core/daemon/control_frame.h"

namespace {

using orvane_core::base::ErrorKind;
namespace control = orvane_core::daemon::control;
namespace protocol = orvane_core::daemon::protocol;
using Bytes = std::vector<std::uint8_t>;

template <class Msg>
void check_message(std::uint8_t kind, const Bytes& payload) {
  auto msg = Msg::from_frame(kind, payload);
  if (!msg) {
    if (msg.error().kind() != ErrorKind::InvalidData) __builtin_trap();
    return;
  }
  (void)control::debug_text(*msg);
  // JSON text cannot carry what the writers refuse, so a decoded message
  // always encodes, unless its frame would grow past the limit.
  auto frame = msg->to_frame();
  if (!frame) {
    if (frame.error().message().find("exceeds the") == std::string::npos) __builtin_trap();
    return;
  }
  auto again = Msg::from_frame(frame->kind, frame->payload);
  if (!again) __builtin_trap();
  auto frame_again = again->to_frame();
  if (!frame_again || frame_again->kind != frame->kind || frame_again->payload != frame->payload) __builtin_trap();
}

void check_frame(std::uint8_t kind, const Bytes& payload) {
  check_message<control::ControlServerMsg>(kind, payload);
  check_message<control::ControlClientMsg>(kind, payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  orvane_fuzz::for_each_frame(rest, data[0] % 8, [](const protocol::Frame& frame, std::string_view) {
    check_frame(frame.kind, frame.payload);
  });
  if (!rest.empty()) check_frame(rest[0], Bytes(rest.begin() + 1, rest.end()));
  return 0;
}
