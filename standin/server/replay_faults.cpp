#include "replay_faults.h"

#include <chrono>
#include <string>
#include <thread>

#include "orvane_core/base/file_io.h"

namespace standin {
namespace {

using orvane_core::daemon::protocol::DaemonMsg;
using orvane_core::daemon::protocol::WinSize;

constexpr std::size_t SNAPSHOT = 1 << 20;

}  // namespace

bool endless_replay(int fd, const Fault& fault) {
  if (fault.mode != "flood" && fault.mode != "drip") return false;
  // Everything is encoded before the first byte goes out (a snapshot takes a
  // while to encode), so that no pause the client could take for the end of
  // the replay comes between the messages.
  const std::string size = frame_bytes(DaemonMsg{DaemonMsg::Size{WinSize{120, 30, 8, 16}}});
  const std::string snapshot =
      frame_bytes(DaemonMsg{DaemonMsg::Snapshot{std::vector<std::uint8_t>(SNAPSHOT, 'x')}});
  if (fault.mode == "flood") {
    if (!orvane_core::base::write_all(fd, size)) return true;
    while (orvane_core::base::write_all(fd, snapshot)) {
    }
    return true;
  }
  if (!orvane_core::base::write_all(fd, size + snapshot.substr(0, 5))) return true;
  const auto gap = std::chrono::milliseconds(fault.number > 0 ? fault.number : 100);
  for (std::size_t sent = 0; sent < SNAPSHOT; ++sent) {
    std::this_thread::sleep_for(gap);
    if (!orvane_core::base::write_all(fd, "x")) break;
  }
  return true;
}

}  // namespace standin
