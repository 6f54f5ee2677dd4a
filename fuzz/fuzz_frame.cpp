// Arbitrary bytes as a stream of frames, and as base64 field text.
//
// Input: one byte that picks how many bytes a single read may return (0 means
// no limit), then the stream. Every frame that reads back must re-encode to the
// very bytes it was read from; a refusal must be one of the frame layer's own.
// Any text that decodes must be exactly what the encoder writes for its bytes.

#include <endian.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "orvane_core/daemon/frame_io.h"
#include "orvane_core/host/b64.h"

namespace {

using orvane_core::base::ErrorKind;
namespace protocol = orvane_core::daemon::protocol;
namespace b64 = orvane_core::host::b64;

void check_frames(std::span<const std::uint8_t> stream, std::size_t chunk) {
  std::size_t at = 0;
  auto read_some = [&](const iovec* buffers, int count) -> ssize_t {
    std::size_t budget = stream.size() - at;
    if (chunk != 0 && chunk < budget) budget = chunk;
    std::size_t done = 0;
    for (int i = 0; i < count && done < budget; ++i) {
      std::size_t take = std::min(buffers[i].iov_len, budget - done);
      if (take > 0) std::memcpy(buffers[i].iov_base, stream.data() + at + done, take);
      done += take;
    }
    at += done;
    return static_cast<ssize_t>(done);
  };
  std::string rewritten;
  auto write_some = [&](const iovec* buffers, int count) -> ssize_t {
    std::size_t done = 0;
    for (int i = 0; i < count; ++i) {
      rewritten.append(static_cast<const char*>(buffers[i].iov_base), buffers[i].iov_len);
      done += buffers[i].iov_len;
    }
    return static_cast<ssize_t>(done);
  };

  for (;;) {
    std::size_t start = at;
    // A frame announcing far more than the input holds can only end in
    // "failed to fill whole buffer"; zero-filling up to 64 MiB for each such
    // run would slow the search a hundredfold and teach it nothing.
    if (stream.size() - at >= 4) {
      std::uint32_t announced;
      std::memcpy(&announced, stream.data() + at, 4);
      announced = le32toh(announced);
      if (announced > (std::size_t{1} << 16) && announced <= protocol::MAX_FRAME &&
          announced > stream.size() - at) {
        return;
      }
    }
    auto frame = protocol::detail::read_frame_with(read_some);
    if (!frame) {
      ErrorKind kind = frame.error().kind();
      if (kind != ErrorKind::UnexpectedEof && kind != ErrorKind::InvalidData) __builtin_trap();
      return;
    }
    rewritten.clear();
    if (!protocol::detail::write_frame_with(write_some, frame->kind, frame->payload)) __builtin_trap();
    std::string_view consumed(reinterpret_cast<const char*>(stream.data()) + start, at - start);
    if (rewritten != consumed) __builtin_trap();
  }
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
