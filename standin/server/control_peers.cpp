/*
 * Lets several threads write to the control connections. Each ControlPeer lets one writer at a
 * time through its own mutex, so whole frames never interleave, and ControlPeers guards its shared
 * peers with a single lock. A push copies the chosen peers under that lock and sends outside it,
 * so a slow client never blocks add or remove. The copied pointers keep a peer alive while it is
 * being sent to.
 */
#include "control_peers.h"

#include <sys/socket.h>

#include <algorithm>

#include "faults.h"
#include "orvane_core/base/file_io.h"
#include "orvane_core/daemon/control_frame.h"

namespace standin {

namespace control = orvane_core::daemon::control;

std::string wire_bytes(const orvane_core::daemon::protocol::Frame& frame) {
  return frame_bytes(frame.kind, std::string(frame.payload.begin(), frame.payload.end()));
}

bool ControlPeer::send(const std::string& bytes) {
  std::lock_guard guard(write_lock_);
  return static_cast<bool>(orvane_core::base::write_all(fd_.get(), bytes));
}

// After shutdown, reads see end of stream and writes fail, so later sends return false.
void ControlPeer::hang_up() { (void)::shutdown(fd_.get(), SHUT_RDWR); }

bool ControlPeer::send(const orvane_core::daemon::protocol::Frame& frame) { return send(wire_bytes(frame)); }

bool ControlPeer::send(const control::ControlEvent& event) {
  auto frame = control::encode_event(event);
  return frame && send(*frame);
}

void ControlPeers::add(std::shared_ptr<ControlPeer> peer) {
  std::lock_guard guard(lock_);
  peers_.push_back(std::move(peer));
}

void ControlPeers::remove(const ControlPeer* peer) {
  std::lock_guard guard(lock_);
  // Peers are matched by address, and removing a peer that is not listed does nothing.
  std::erase_if(peers_, [peer](const auto& p) { return p.get() == peer; });
}

std::size_t ControlPeers::push(const control::ControlEvent& event, const std::function<bool(const ControlPeer&)>& to) {
  std::vector<std::shared_ptr<ControlPeer>> targets;
  {
    std::lock_guard guard(lock_);
    for (const auto& peer : peers_) {
      if (!to || to(*peer)) targets.push_back(peer);
    }
  }
  std::size_t sent = 0;
  for (const auto& peer : targets) sent += peer->send(event) ? 1 : 0;
  return sent;
}

}  // namespace standin
