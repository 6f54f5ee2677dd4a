#pragma once
// The frame operations over any stream, one transfer call at a time. The
// descriptor-based operations in protocol.h are built on these; tests and the
// fuzzer drive them with scripted streams.

#include <sys/types.h>
#include <sys/uio.h>

#include <functional>

#include "orvane_core/daemon/protocol.h"

namespace orvane_core::daemon::protocol::detail {

// Moves bytes between the stream and the buffers, like readv/writev: returns
// the number of bytes moved, 0 at end of stream (or when nothing was accepted),
// or -1 with errno set.
using Transfer = std::function<ssize_t(const iovec* buffers, int count)>;

base::Status write_frame_with(const Transfer& write_some, std::uint8_t kind,
                              std::span<const std::uint8_t> payload);
base::Result<Frame> read_frame_with(const Transfer& read_some);

}  // namespace orvane_core::daemon::protocol::detail
