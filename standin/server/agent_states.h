#pragma once
// Agent states that a test sets: the file "standin-agent-states" in the
// configuration directory holds a JSON array of pane agent states in their
// wire form, e.g.
//   [{"pane_id":1,"agent":"Claude","state":{"status":"waiting","activity":2}}]
// It is read afresh for every agent-states request and its entries follow
// the states of panes that clients placed with agent facts. A pane listed
// there stays listed after it ends, as a stale hook report would.

#include <filesystem>
#include <optional>

#include "orvane_core/daemon/control_reply.h"

namespace standin {

// The states of the file added to `reply` when it answers agent states;
// `reply` unchanged otherwise, or when the file is missing or unreadable.
void add_scripted_agent_states(const std::filesystem::path& config_dir,
                               orvane_core::daemon::control::ControlReply& reply);

}  // namespace standin
