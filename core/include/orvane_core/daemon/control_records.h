#pragma once
// Records that successful control replies carry: the local server's machine
// links, its health record, the agent state of each pane, and the result
// records of the file, search, git and shell requests a server answers for
// its own machine.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvane_core/base/json.h"
#include "orvane_core/base/record.h"
#include "orvane_core/core/cli_agent.h"
#include "orvane_core/host/b64_json.h"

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

// The JSON values the command layer prints for links and status: every
// field, in declaration order.
base::json::Value route_infos_value(const std::vector<RouteInfo>& routes);
base::json::Value server_status_value(const ServerStatus& status);

// ---------------------------------------------------------------------------
// Result records of the requests a server answers about its own machine.
// The client only reads them.

// One directory entry.
struct Entry {
  std::string name;
  bool is_dir = false;
  bool is_symlink = false;
  bool ignored = false;
  static constexpr auto json_record() {
    return record<Entry>("Entry", field("name", &Entry::name), field("is_dir", &Entry::is_dir),
                         field("is_symlink", &Entry::is_symlink), field("ignored", &Entry::ignored));
  }
  friend bool operator==(const Entry&, const Entry&) = default;
};

// One match of a name search.
struct SearchHit {
  std::string name;
  std::string path;
  bool is_dir = false;
  bool ignored = false;
  static constexpr auto json_record() {
    return record<SearchHit>("SearchHit", field("name", &SearchHit::name), field("path", &SearchHit::path),
                             field("is_dir", &SearchHit::is_dir), field("ignored", &SearchHit::ignored));
  }
  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

// A point in time from the Unix epoch; `nanos` always counts forwards.
struct MTime {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;
  static constexpr auto json_record() {
    return record<MTime>("MTime", field("secs", &MTime::secs), field("nanos", &MTime::nanos));
  }
  friend bool operator==(const MTime&, const MTime&) = default;
};

// Metadata of one path.
struct Meta {
  bool is_dir = false;
  bool is_symlink = false;
  std::uint64_t len = 0;
  std::optional<MTime> mtime;
  bool readonly = false;
  static constexpr auto json_record() {
    return record<Meta>("Meta", field("is_dir", &Meta::is_dir), field("is_symlink", &Meta::is_symlink),
                        field("len", &Meta::len), field("mtime", &Meta::mtime), field("readonly", &Meta::readonly));
  }
  friend bool operator==(const Meta&, const Meta&) = default;
};

// The result of one finished git run; the streams travel as base64.
struct Output {
  std::optional<std::int32_t> status;
  std::vector<std::uint8_t> stdout_bytes;
  std::vector<std::uint8_t> stderr_bytes;
  static constexpr auto json_record() {
    using O = Output;
    return record<O>("Output", field("status", &O::status),
                     field("stdout", &O::stdout_bytes).reads_with(host::b64::deserialize).writes_with(host::b64::serialize),
                     field("stderr", &O::stderr_bytes).reads_with(host::b64::deserialize).writes_with(host::b64::serialize));
  }
  friend bool operator==(const Output&, const Output&) = default;
};

struct DetectedShell {
  std::string label;
  std::string program;
  std::vector<std::string> args;
  bool args_are_orvane_defaults = true;
  bool user_authored = false;
  static bool yes() { return true; }
  static constexpr auto json_record() {
    using D = DetectedShell;
    return record<D>("DetectedShell", field("label", &D::label), field("program", &D::program),
                     field("args", &D::args), field("args_are_orvane_defaults", &D::args_are_orvane_defaults).or_else(yes),
                     field("user_authored", &D::user_authored).or_default());
  }
  friend bool operator==(const DetectedShell&, const DetectedShell&) = default;
};

struct ShellInventory {
  std::vector<DetectedShell> shells;
  std::string default_name;
  static constexpr auto json_record() {
    return record<ShellInventory>("ShellInventory", field("shells", &ShellInventory::shells),
                                  field("default_name", &ShellInventory::default_name));
  }
  friend bool operator==(const ShellInventory&, const ShellInventory&) = default;
};

}  // namespace orvane_core::daemon::control
