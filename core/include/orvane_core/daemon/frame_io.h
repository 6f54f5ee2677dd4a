#pragma once
// The frame operations over any stream, one transfer call at a time. The
// descriptor-based operations in protocol.h are built on these; tests and the
// fuzzer drive them with scripted streams.

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "orvane_core/daemon/protocol.h"

namespace orvane_core::daemon::protocol::detail {

// Moves bytes between the stream and the buffers, like readv/writev: returns
// the number of bytes moved, 0 at end of stream (or when nothing was accepted),
// or -1 with errno set.
using Transfer = std::function<ssize_t(const iovec* buffers, int count)>;

base::Status write_frame_with(const Transfer& write_some, std::uint8_t kind, std::span<const std::uint8_t> payload);
base::Result<Frame> read_frame_with(const Transfer& read_some);
// Writes bytes that already hold whole frames, resuming after short writes.
base::Status write_frames_with(const Transfer& write_some, std::span<const std::uint8_t> frames);

// A frame still lying in a reader's buffer.
struct FrameView {
  std::uint8_t kind = 0;
  std::span<const std::uint8_t> payload;
};

// Reads frames through a buffer, so that frames which arrive together cost one
// read call rather than two each, and are never copied out of the buffer. For a
// single reader of a stream that reads nothing else.
class BufferedFrameReader {
 public:
  explicit BufferedFrameReader(Transfer read_some, std::size_t buffer_size = 64 * 1024);
  // The next frame; its payload stays valid until the next call. After a
  // failure the stream position is undefined.
  base::Result<FrameView> next();
  // Nothing of a next frame has been read yet: after a failure, whether the
  // stream ended between frames or inside one.
  bool between_frames() const { return begin_ == end_; }
  // Gives back the room a large frame took, once its payload is no longer
  // needed (it is invalid afterwards), rather than at the next call: a
  // reader that then waits does not hold the frame meanwhile.
  void release_spent();

 private:
  base::Status fill(std::size_t wanted);

  Transfer read_some_;
  std::size_t buffer_size_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace orvane_core::daemon::protocol::detail
