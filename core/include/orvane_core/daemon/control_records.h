#pragma once
// Records that successful control replies carry: the local server's machine
// links, its health record and the agent state of each pane.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvane_core/base/json.h"
#include "orvane_core/base/record.h"
#include "orvane_core/core/cli_agent.h"
#include "orvane_core/core/shells.h"
#include "orvane_core/host/records.h"

namespace orvane_core::daemon::control {

using base::json::field;
using base::json::record;

// One machine link of the local server.
struct RouteInfo {
  std::string key;
  std::string kind;
  bool connected = false;
  std::uint64_t rx_bytes = 0;
  std::uint64_t tx_bytes = 0;
  static constexpr auto json_record() {
    using R = RouteInfo;
    return record<R>("RouteInfo", field("key", &R::key), field("kind", &R::kind), field("connected", &R::connected),
                     field("rx_bytes", &R::rx_bytes).or_default(), field("tx_bytes", &R::tx_bytes).or_default());
  }
  friend bool operator==(const RouteInfo&, const RouteInfo&) = default;
};

// A server's health record.
struct ServerStatus {
  std::uint32_t pid = 0;
  std::uint64_t uptime_secs = 0;
  std::uint64_t panes = 0;
  std::uint32_t control_version = 0;
  std::uint32_t protocol_version = 0;
  std::string build;
  std::string socket;
  static constexpr auto json_record() {
    using S = ServerStatus;
    return record<S>("ServerStatus", field("pid", &S::pid), field("uptime_secs", &S::uptime_secs),
                     field("panes", &S::panes), field("control_version", &S::control_version),
                     field("protocol_version", &S::protocol_version), field("build", &S::build).or_default(),
                     field("socket", &S::socket).or_default());
  }
  friend bool operator==(const ServerStatus&, const ServerStatus&) = default;
};

// The coding-agent state of one pane.
struct PaneAgentState {
  std::uint64_t pane_id = 0;
  std::optional<core::cli_agent::CLIAgent> agent;
  core::cli_agent::AgentSessionState state;
  static constexpr auto json_record() {
    using P = PaneAgentState;
    return record<P>("PaneAgentState", field("pane_id", &P::pane_id), field("agent", &P::agent).or_default(),
                     field("state", &P::state));
  }
};

// The JSON value the command layer prints for status: the record's own JSON
// form.
base::json::Value server_status_value(const ServerStatus& status);

// The result records of the requests a server answers about its own machine.
using core::shells::DetectedShell;
using core::shells::ShellInventory;
using host::Entry;
using host::Meta;
using host::MTime;
using host::Output;
using host::SearchHit;

}  // namespace orvane_core::daemon::control
