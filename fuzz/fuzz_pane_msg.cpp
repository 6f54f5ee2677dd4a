// Arbitrary bytes as pane messages, in both directions.
//
// Input: one byte that picks how many bytes a single read may return (0 means
// no limit), then the bytes. They are read as a stream of frames, and each
// frame is decoded as a server message and as a client request; they are also
// taken whole as one frame whose kind is their first byte, so the search can
// shape JSON payloads without building headers. Whatever decodes must encode,
// and what it encodes must decode to the same message and encode to the same
// bytes again. Every refusal must be invalid data, or the end of the stream.
// An input in the pattern form of expand.h is taken whole as one frame of the
// long payload it expands to (its first byte the kind), so that large
// payloads are decoded too.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "expand.h"
#include "frame_stream.h"
#include "orvane_core/base/record.h"
#include "orvane_core/daemon/client_msg.h"
#include "orvane_core/daemon/daemon_msg.h"
#include "orvane_core/daemon/frame_io.h"

namespace {

using orvane_core::base::ErrorKind;
namespace protocol = orvane_core::daemon::protocol;
using Bytes = std::vector<std::uint8_t>;

template <class Msg>
void check_message(std::uint8_t kind, const Bytes& payload) {
  auto msg = Msg::from_frame(kind, payload);
  if (!msg) {
    if (msg.error().kind() != ErrorKind::InvalidData) __builtin_trap();
    return;
  }
  auto frame = msg->to_frame();
  if (!frame) {
    // Only a path that is not UTF-8 cannot be written, and JSON text cannot
    // carry one, so a decoded message always encodes.
    __builtin_trap();
  }
  auto again = Msg::from_frame(frame->kind, frame->payload);
  if (!again) __builtin_trap();
  if (orvane_core::base::json::debug_text(*again) != orvane_core::base::json::debug_text(*msg)) __builtin_trap();
  auto frame_again = again->to_frame();
  if (!frame_again || frame_again->kind != frame->kind || frame_again->payload != frame->payload) __builtin_trap();
}

void check_frame(std::uint8_t kind, const Bytes& payload) {
  check_message<protocol::DaemonMsg>(kind, payload);
  check_message<protocol::ClientMsg>(kind, payload);
}

void check_stream(std::span<const std::uint8_t> stream, std::size_t chunk) {
  orvane_fuzz::for_each_frame(
      stream, chunk, [](const protocol::Frame& frame, std::string_view) { check_frame(frame.kind, frame.payload); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (const auto expanded = orvane_fuzz::expand({data, size})) {
    if (!expanded->empty())
      check_frame(static_cast<std::uint8_t>((*expanded)[0]), Bytes(expanded->begin() + 1, expanded->end()));
    return 0;
  }
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  check_stream(rest, data[0] % 8);
  if (!rest.empty()) check_frame(rest[0], Bytes(rest.begin() + 1, rest.end()));
  return 0;
}
