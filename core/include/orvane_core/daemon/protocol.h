#pragma once
// Frames: the unit of every connection to a server. On the wire a frame is the
// payload length (u32, little-endian), one kind byte, then the payload.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/daemon/frame.h"

namespace orvane_core::daemon::protocol {

// Writes one whole frame with one gather write per system call, resuming after
// short writes. After a failure part of the frame may be on the stream already,
// so the caller must drop the connection.
base::Status write_frame(int fd, std::uint8_t kind, std::span<const std::uint8_t> payload);
base::Status write_frame(int fd, std::uint8_t kind, std::string_view payload);

using WriteDeadline = std::chrono::steady_clock::time_point;

// write_frame, giving up at the deadline (TimedOut) when the peer stops
// taking bytes: a server that does not read must not hold the writer for
// ever. Without a deadline it is write_frame.
base::Status write_frame_before(int fd, std::uint8_t kind, std::span<const std::uint8_t> payload,
                                std::optional<WriteDeadline> deadline);

// Appends one whole frame, header and payload, for a writer that gathers
// several frames into one write.
base::Status append_frame(std::vector<std::uint8_t>& out, std::uint8_t kind, std::span<const std::uint8_t> payload);
// Writes bytes that hold whole frames (built with append_frame), resuming after
// short writes; a failure leaves the stream as write_frame's does.
base::Status write_frames(int fd, std::span<const std::uint8_t> frames);
base::Status write_frames_before(int fd, std::span<const std::uint8_t> frames, std::optional<WriteDeadline> deadline);

// Reads exactly one frame. A receive time-out set on the socket surfaces as the
// system's error; the stream position is undefined after any failure.
base::Result<Frame> read_frame(int fd);

}  // namespace orvane_core::daemon::protocol
