/*
 * Reads the size and snapshot messages a pane's server sends before its live stream and folds them
 * into a Capture. The loop calls recv_quiet with a wait that starts at limits.first and becomes
 * limits.quiet once a message has been handled. Bytes already buffered from a half-read message
 * switch the wait back to limits.first and turn a pause into a failure instead of an end. The
 * deadline, the byte total and the held-size bound each end the read with an error, and every
 * failure carries the READING context.
 */
#include "backend/replay.h"

#include <string>

#include "output/output.h"

namespace orvane::backend {
namespace {

using orvane_core::base::ErrorKind;
using orvane_core::base::fail;
using orvane_core::daemon::protocol::DaemonMsg;

const char* const READING = "reading the pane replay";

// Whole seconds read as seconds, anything else as milliseconds: 10000 gives "10 seconds", 300
// gives "300 ms", and 0 gives "0 seconds".
std::string describe_time(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " seconds";
  return std::to_string(time.count()) + " ms";
}

}  // namespace

Result<Capture> collect_replay(orvane_core::client::pane::PaneOutput& output,
                               orvane_core::daemon::protocol::WinSize size, bool scrollback,
                               std::chrono::steady_clock::time_point started, const ReplayLimits& limits) {
  // The bound counts from the caller's `started`, so time spent before this call is charged
  // against max_time too.
  const auto deadline = started + limits.max_time;
  Capture capture;
  std::size_t total = 0;
  std::chrono::milliseconds wait = limits.first;
  for (;;) {
    // A server that began a message owes the rest of it: a pause there is
    // a stall, allowed as long as the first message may take, and never the
    // end of the replay.
    const bool inside = !output.buffered().empty();
    // `inside` is taken before the call, so it tells whether a message was already begun before
    // this wait, not during it.
    auto message = output.recv_quiet(inside ? limits.first : wait, deadline);
    if (!message) {
      const ErrorKind kind = message.error().kind();
      // A timeout past the deadline is reported as the total bound even if a message is half read,
      // so this check runs before the stall checks.
      if (kind == ErrorKind::TimedOut && std::chrono::steady_clock::now() >= deadline) {
        return fail(orvane_core::base::Error(ErrorKind::TimedOut,
                                             "the server was still sending it after " + describe_time(limits.max_time))
                        .add_context(READING));
      }
      const bool paused = kind == ErrorKind::WouldBlock || kind == ErrorKind::TimedOut;
      // Bytes still buffered after a failed read mean a message is cut off partway through.
      if (!output.buffered().empty()) {
        if (kind == ErrorKind::UnexpectedEof) {
          return fail(orvane_core::base::Error(ErrorKind::UnexpectedEof,
                                               "the server closed the connection in the middle of a message")
                          .add_context(READING));
        }
        // The message was begun before this wait and got no further within limits.first, so it
        // counts as a stall. One begun during this wait instead gets another full limits.first
        // through the `continue` below.
        if (paused && inside) {
          return fail(orvane_core::base::Error(
                          ErrorKind::TimedOut,
                          "the server stopped for " + describe_time(limits.first) + " in the middle of a message")
                          .add_context(READING));
        }
        if (paused) continue;
      }
      // A pause, or the server hanging up, between messages is the end of
      // the replay.
      if (paused || kind == ErrorKind::UnexpectedEof) break;
      // Any other receive error goes up unchanged, with the reading context added.
      return fail(std::move(message).error().add_context(READING));
    }
    // A size announcement applies only to the snapshots that follow it.
    if (auto* resized = std::get_if<DaemonMsg::Size>(&message->msg)) {
      size = resized->value;
    } else if (auto* snapshot = std::get_if<DaemonMsg::Snapshot>(&message->msg)) {
      // The total counts every snapshot read, including ones later dropped by clear(), so
      // max_bytes bounds what the server sent rather than what is kept.
      total += snapshot->value.size();
      if (total > limits.max_bytes) {
        return fail(orvane_core::base::Error(ErrorKind::InvalidData,
                                             "the server sent more than " + output::byte_size(limits.max_bytes))
                        .add_context(READING));
      }
      // Only the last segment is shown without the scrollback.
      if (!scrollback && !snapshot->value.empty()) capture.clear();
      // add refuses once holding would pass max_held. The count includes the refused segment: with
      // 3 kept, the message reads "its 4 segments".
      if (!capture.add(std::move(snapshot->value), size, limits.max_held)) {
        const std::size_t count = capture.segments().size() + 1;
        return fail(orvane_core::base::Error(
                        ErrorKind::InvalidData,
                        (count == 1 ? std::string("its segment") : "its " + std::to_string(count) + " segments") +
                            " would take more than " + output::byte_size(limits.max_held) + " to hold")
                        .add_context(READING));
      }
    } else if (std::holds_alternative<DaemonMsg::Output>(message->msg) ||
               std::holds_alternative<DaemonMsg::Exited>(message->msg)) {
      // Live output or exit ends the replay, and that message is not added. Any other message kind
      // falls through and only shortens the wait.
      break;
    }
    // After the first message the replay is expected to arrive in one burst, so later waits use
    // the short quiet gap.
    wait = limits.quiet;
  }
  return capture;
}

}  // namespace orvane::backend
