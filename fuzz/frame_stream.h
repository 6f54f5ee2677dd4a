#pragma once
// The frames of a byte stream held in memory, for the fuzz targets: no pipe
// or thread can block, and the read size can be cut short to split frames at
// odd places.

#include <endian.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "orvane_core/daemon/frame_io.h"

namespace orvane_fuzz {

// Reads `stream` frame by frame, at most `chunk` bytes a read (0: no limit),
// and hands each frame with the bytes it was read from to `on_frame`. Stops at
// the end of the stream or at a refusal, which must be the frame layer's own.
template <class OnFrame>
void for_each_frame(std::span<const std::uint8_t> stream, std::size_t chunk, OnFrame&& on_frame) {
  namespace protocol = orvane_core::daemon::protocol;
  using orvane_core::base::ErrorKind;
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
  for (;;) {
    const std::size_t start = at;
    // A frame announcing far more than the input holds can only end in
    // "failed to fill whole buffer" after zero-filling up to 64 MiB; the unit
    // tests cover that, here it would only slow the search a hundredfold.
    if (stream.size() - at >= 4) {
      std::uint32_t announced;
      std::memcpy(&announced, stream.data() + at, 4);
      announced = le32toh(announced);
      if (announced > (std::size_t{1} << 16) && announced <= protocol::MAX_FRAME && announced > stream.size() - at) {
        return;
      }
    }
    auto frame = protocol::detail::read_frame_with(read_some);
    if (!frame) {
      ErrorKind kind = frame.error().kind();
      if (kind != ErrorKind::UnexpectedEof && kind != ErrorKind::InvalidData) __builtin_trap();
      return;
    }
    on_frame(*frame, std::string_view(reinterpret_cast<const char*>(stream.data()) + start, at - start));
  }
}

}  // namespace orvane_fuzz
