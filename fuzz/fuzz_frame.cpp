// Arbitrary bytes as a stream of frames, and as base64 field text.
//
// Input: one byte that picks how many bytes a single read may return (0 means
// no limit), then the stream. Every frame that reads back must re-encode to the
// very bytes it was read from; a refusal must be one of the frame layer's own.
// Any text that decodes must be exactly what the encoder writes for its bytes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "frame_stream.h"
#include "orvane_core/daemon/frame_io.h"
#include "orvane_core/host/b64.h"

namespace {

using orvane_core::base::ErrorKind;
namespace protocol = orvane_core::daemon::protocol;
namespace b64 = orvane_core::host::b64;

void check_frames(std::span<const std::uint8_t> stream, std::size_t chunk) {
  std::string rewritten;
  auto write_some = [&](const iovec* buffers, int count) -> ssize_t {
    std::size_t done = 0;
    for (int i = 0; i < count; ++i) {
      rewritten.append(static_cast<const char*>(buffers[i].iov_base), buffers[i].iov_len);
      done += buffers[i].iov_len;
    }
    return static_cast<ssize_t>(done);
  };
  orvane_fuzz::for_each_frame(stream, chunk, [&](const protocol::Frame& frame, std::string_view consumed) {
    rewritten.clear();
    if (!protocol::detail::write_frame_with(write_some, frame.kind, frame.payload)) __builtin_trap();
    if (rewritten != consumed) __builtin_trap();
  });
}

void check_base64(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto decoded = b64::decode(text);
  if (decoded && b64::encode(*decoded) != text) __builtin_trap();
  if (!decoded && decoded.error().kind() != ErrorKind::InvalidData) __builtin_trap();

  auto again = b64::decode(b64::encode(bytes));
  if (!again || !std::equal(again->begin(), again->end(), bytes.begin(), bytes.end())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  check_frames(rest, data[0] % 8);
  check_base64(rest);
  return 0;
}
