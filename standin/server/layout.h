#pragma once
// The machine's layout as the control side keeps it: workspaces, their tabs
// and split trees of pane ids, and who is attached to each workspace. Panes
// themselves live in the pane table; a layout request only places panes that
// a client has started there. Every change is pushed to the control clients
// as a layout event.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "control_peers.h"
#include "orvane_core/core/machine.h"
#include "orvane_core/daemon/control_reply.h"
#include "orvane_core/daemon/control_request.h"
#include "panes.h"

namespace standin {

class Layout {
 public:
  Layout(PaneTable& panes, ControlPeers& peers) : panes_(panes), peers_(peers) {}

  // Answers one of the layout requests (workspaces, tabs, panes, attachments,
  // the machine tree, agent states); none for any other request.
  std::optional<orvane_core::daemon::control::ControlReply> handle(
      const orvane_core::daemon::control::ControlRequest& request, const ControlPeer& caller);

 private:
  friend class HandOff;
  using Workspace = orvane_core::core::machine::Workspace;
  using LayoutDelta = orvane_core::core::machine::LayoutDelta;

  Workspace* find(const orvane_core::core::machine::WorkspaceId& id);
  orvane_core::core::machine::PaneRecord record(std::uint64_t pane) const;
  // Why `pane` cannot be placed in a tab; none when it can.
  std::optional<orvane_core::daemon::control::ControlReply> refuse_placing(std::uint64_t pane) const;
  void changed(const Workspace& workspace, LayoutDelta delta);
  // Keeps what the client told about a pane it placed.
  void placed(const orvane_core::core::machine::PaneSeed& seed);

  PaneTable& panes_;
  ControlPeers& peers_;
  std::mutex lock_;
  std::vector<Workspace> workspaces_;
  // What clients told about the panes they placed.
  std::map<std::uint64_t, orvane_core::core::machine::PaneSeed> seeds_;
};

}  // namespace standin
