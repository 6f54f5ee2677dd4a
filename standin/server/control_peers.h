#pragma once
// The open control connections, so that events reach every client: layout
// changes and pane exits go to all, a preemption to the one client that lost
// its workspace, a desktop-open request to the desktop clients.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvane_core/base/fd.h"
#include "orvane_core/daemon/control_event.h"
#include "orvane_core/daemon/frame.h"

namespace standin {

// One control connection as others write to it.
class ControlPeer : public std::enable_shared_from_this<ControlPeer> {
 public:
  // Owns the connection: late answers may still write to it after its
  // reader has finished.
  ControlPeer(orvane_core::base::UniqueFd fd, std::string token, std::string hostname, bool gui)
      : fd_(std::move(fd)), token_(std::move(token)), hostname_(std::move(hostname)), gui_(gui) {}

  int fd() const { return fd_.get(); }
  // Ends the connection in both directions; the descriptor stays open.
  void hang_up();

  const std::string& token() const { return token_; }
  const std::string& hostname() const { return hostname_; }
  bool gui() const { return gui_; }

  // Writes whole frames, one writer at a time; false once the client is gone.
  bool send(const std::string& bytes);
  bool send(const orvane_core::daemon::protocol::Frame& frame);
  bool send(const orvane_core::daemon::control::ControlEvent& event);

 private:
  orvane_core::base::UniqueFd fd_;
  std::string token_;
  std::string hostname_;
  bool gui_;
  std::mutex write_lock_;
};

class ControlPeers {
 public:
  void add(std::shared_ptr<ControlPeer> peer);
  void remove(const ControlPeer* peer);
  // Sends the event to each peer that `to` picks (every peer without one);
  // returns how many got it.
  std::size_t push(const orvane_core::daemon::control::ControlEvent& event,
                   const std::function<bool(const ControlPeer&)>& to = {});

 private:
  std::mutex lock_;
  std::vector<std::shared_ptr<ControlPeer>> peers_;
};

// A frame as bytes on the wire.
std::string wire_bytes(const orvane_core::daemon::protocol::Frame& frame);

}  // namespace standin
