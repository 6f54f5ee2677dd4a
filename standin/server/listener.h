#pragma once
// The accept loop: any number of listening Unix sockets (the pane socket now;
// the control socket can be added as one more endpoint), each connection
// served on its own thread.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "orvane_core/base/fd.h"

namespace standin {

// A listening socket at `path`; a stale socket file there is replaced.
orvane_core::base::Result<orvane_core::base::UniqueFd> listen_at(const std::filesystem::path& path);

struct Endpoint {
  orvane_core::base::UniqueFd listener;
  std::function<void(orvane_core::base::UniqueFd connection)> serve;
};

class AcceptLoop {
 public:
  static orvane_core::base::Result<std::unique_ptr<AcceptLoop>> create();

  void add(Endpoint endpoint) { endpoints_.push_back(std::move(endpoint)); }
  // Accepts until stop() or, with an idle limit, until no connection has been
  // open for that long.
  void run(std::optional<std::chrono::milliseconds> idle_exit);
  // Safe from any thread, and from the connection threads themselves.
  void stop();

  std::vector<Endpoint>& endpoints() { return endpoints_; }

 private:
  explicit AcceptLoop(orvane_core::base::WakeFd wake) : wake_(std::move(wake)) {}

  orvane_core::base::WakeFd wake_;
  std::vector<Endpoint> endpoints_;
  std::atomic<bool> stopping_{false};
};

}  // namespace standin
