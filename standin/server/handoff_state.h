#pragma once
// What a hand-off carries into the new program besides the seat and the
// listening sockets: every pane (its descriptor left open across the exec,
// its child still a child of the same process), the output history, and the
// layout, so that the panes outlive the old image.

#include <memory>
#include <mutex>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/base/fd.h"
#include "server.h"

namespace standin {

class HandOff {
 public:
  // Freezes the panes and the layout, writes their state to an anonymous
  // file and names it, and the pane descriptors, in the environment for the
  // program about to be executed. Nothing changes until the exec or the
  // destruction of the result, which undoes all of it (the exec failed).
  static orvane_core::base::Result<std::unique_ptr<HandOff>> prepare(Server& server);
  ~HandOff();

  // In the new program: takes over what the old image left, if anything.
  // Run once `server.panes.on_exit` is set and before any connection.
  static orvane_core::base::Status adopt(Server& server);

 private:
  HandOff() = default;

  std::unique_lock<std::mutex> layout_;
  std::unique_lock<std::mutex> table_;
  std::unique_lock<std::mutex> forking_;
  std::vector<std::unique_lock<std::mutex>> panes_;
  orvane_core::base::UniqueFd state_;
  std::vector<int> open_across_exec_;
};

}  // namespace standin
