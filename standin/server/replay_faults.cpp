#include "replay_faults.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "orvane_core/base/file_io.h"
#include "orvane_core/daemon/frame.h"

namespace standin {
namespace {

using orvane_core::daemon::protocol::DaemonMsg;
using orvane_core::daemon::protocol::WinSize;

constexpr std::size_t SNAPSHOT = 1 << 20;
constexpr WinSize OBSERVED{120, 30, 8, 16};
constexpr WinSize VAST{65535, 65535, 8, 16};

std::string size_frame(WinSize size) { return frame_bytes(DaemonMsg{DaemonMsg::Size{size}}); }

std::string snapshot_frame(const std::string& bytes) {
  return frame_bytes(DaemonMsg{DaemonMsg::Snapshot{{bytes.begin(), bytes.end()}}});
}

// `row` repeated to about `bytes`.
std::string rows_of(const std::string& row, long long bytes) {
  std::string out;
  while (static_cast<long long>(out.size()) + static_cast<long long>(row.size()) <= bytes) out += row;
  return out;
}

void endless(int fd, const Fault& fault) {
  // Everything is encoded before the first byte goes out (a snapshot takes a
  // while to encode), so that no pause the client could take for the end of
  // the replay comes between the messages.
  const std::string size = size_frame(OBSERVED);
  const std::string snapshot = snapshot_frame(std::string(SNAPSHOT, 'x'));
  if (fault.mode == "flood") {
    if (!orvane_core::base::write_all(fd, size)) return;
    while (orvane_core::base::write_all(fd, snapshot)) {
    }
    return;
  }
  if (!orvane_core::base::write_all(fd, size + snapshot.substr(0, 5))) return;
  const auto gap = std::chrono::milliseconds(fault.number > 0 ? fault.number : 100);
  for (std::size_t sent = 0; sent < SNAPSHOT; ++sent) {
    std::this_thread::sleep_for(gap);
    if (!orvane_core::base::write_all(fd, "x")) break;
  }
}

// The replay of a cut-off or vast mode, as one piece of bytes.
std::string replay_of(const Fault& fault) {
  const std::string whole = size_frame(OBSERVED) + snapshot_frame("whole");
  if (fault.mode == "whole-close") return whole;
  if (fault.mode == "cut-close") {
    const std::string next = snapshot_frame("cut off");
    return whole + next.substr(0, next.size() / 2);
  }
  if (fault.mode == "cut-stall") {
    std::string header = snapshot_frame("").substr(0, 5);
    const std::uint32_t len = orvane_core::daemon::protocol::MAX_FRAME;
    for (int i = 0; i < 4; ++i) header[static_cast<std::size_t>(i)] = static_cast<char>(len >> (8 * i));
    return whole + header + "xxx";
  }
  if (fault.mode == "vast-repeat") {
    return size_frame(VAST) + snapshot_frame(rows_of("x\x1b[65535b\r\n", fault.number > 0 ? fault.number : 111'000));
  }
  if (fault.mode == "vast-moves") {
    return size_frame(VAST) + snapshot_frame(rows_of("\x1b[65535Gx\r\n", fault.number > 0 ? fault.number : 111'000));
  }
  const std::string tiny = snapshot_frame("x");
  return size_frame(VAST) + rows_of(tiny, fault.number > 0 ? fault.number : 750'000);
}

// Replays too long to build whole: `count` copies of a message, in pieces
// encoded before the first byte goes out, after `head`.
void write_repeated(int fd, const std::string& head, const std::string& message, long long count) {
  constexpr long long PIECE = 64 * 1024;
  const long long per_piece = std::max<long long>(1, PIECE / static_cast<long long>(message.size()));
  std::string piece;
  for (long long i = 0; i < per_piece; ++i) piece += message;
  if (!orvane_core::base::write_all(fd, head)) return;
  for (; count >= per_piece; count -= per_piece) {
    if (!orvane_core::base::write_all(fd, piece)) return;
  }
  (void)orvane_core::base::write_all(fd, piece.substr(0, static_cast<std::size_t>(count) * message.size()));
}

// Replays that are small to send and costly to take: many empty snapshots,
// bytes that escaping multiplies, edits that rewrite a whole vast row.
bool served_costly_replay(int fd, const Fault& fault) {
  const std::string& m = fault.mode;
  if (m == "empty-segments") {
    write_repeated(fd, size_frame(OBSERVED), snapshot_frame(""), fault.number > 0 ? fault.number : 10'000'000);
    (void)orvane_core::base::write_all(fd, snapshot_frame("last"));
  } else if (m == "control-bytes") {
    const long long mib = fault.number > 0 ? fault.number : 60;
    (void)orvane_core::base::write_all(
        fd, size_frame(OBSERVED) + snapshot_frame(std::string(static_cast<std::size_t>(mib) << 20, '\x01')));
  } else if (m == "edit-row") {
    const long long count = fault.number > 0 ? fault.number : 20'000;
    std::string edits = "x\x1b[65534b\r";
    for (long long i = 0; i < count; ++i) edits += i % 2 == 0 ? "\x1b[Px\r" : "\x1b[@x\r";
    (void)orvane_core::base::write_all(fd, size_frame(WinSize{65535, 30, 8, 16}) + snapshot_frame(edits));
  } else {
    return false;
  }
  wait_for_close(fd);
  return true;
}

}  // namespace

bool served_fault_replay(int fd, const Fault& fault) {
  const std::string& m = fault.mode;
  if (served_costly_replay(fd, fault)) return true;
  if (m == "flood" || m == "drip") {
    endless(fd, fault);
    return true;
  }
  if (m != "whole-close" && m != "cut-close" && m != "cut-stall" && m != "vast-repeat" && m != "vast-moves" &&
      m != "tiny-segments") {
    return false;
  }
  if (!orvane_core::base::write_all(fd, replay_of(fault))) return true;
  // Closing would end these replays: they wait for the client instead.
  if (m == "cut-stall" || m.starts_with("vast") || m == "tiny-segments") wait_for_close(fd);
  return true;
}

}  // namespace standin
