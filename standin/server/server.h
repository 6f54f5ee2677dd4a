#pragma once
// What every connection of the stand-in shares.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "control_peers.h"
#include "layout.h"
#include "links.h"
#include "orvane_core/daemon/transport/pane_socket.h"
#include "panes.h"

namespace standin {

struct Server {
  std::filesystem::path config_dir;
  // Where relocated sockets go, read from the environment once at start.
  orvane_core::daemon::transport::imp_unix::SocketDirs socket_dirs;
  std::string instance;  // new for every process, hand-offs included
  PaneTable panes;
  ControlPeers control_peers;
  Layout layout{panes, control_peers};
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::filesystem::path control_socket;
  LinkTraffic link_traffic;
  std::function<void()> shutdown;
  // Replaces this process with the program at the path; returns only on failure.
  std::function<std::string(const std::filesystem::path&)> hand_off;
};

}  // namespace standin
