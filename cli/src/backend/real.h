#pragma once
// The backend of a run: which server it is aimed at, and the connections to
// it, opened on first use and kept until the run ends.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "orvane_core/client/control.h"
#include "orvane_core/client/pane.h"
#include "orvane_core/daemon/control_records.h"
#include "orvane_core/daemon/route_target.h"
#include "orvane_core/daemon/transport/pane_socket.h"

namespace orvane::backend::real {

using orvane_core::client::control::ControlClient;
using orvane_core::client::pane::PaneClient;
using orvane_core::client::pane::PaneSession;
using orvane_core::daemon::control::ControlHello;
using orvane_core::daemon::control::RouteInfo;
using orvane_core::daemon::router::RouteTarget;

// The session of a command that `run` started, until it is waited for.
struct RunningCommand {
  PaneSession session;
  bool keep = false;
};

class RealBackend final : public Backend {
 public:
  explicit RealBackend(std::optional<std::string> machine) : machine_(std::move(machine)) {}
  RealBackend(const RealBackend&) = delete;
  RealBackend& operator=(const RealBackend&) = delete;
  // Releases the slots in declaration order: the control connection is
  // closed before the pane target and a running command go.
  ~RealBackend() override;

  static ControlHello hello_msg();

  const std::optional<std::string>& machine() const { return machine_; }
  // Absent for the local server.
  Result<std::optional<RouteTarget>> route();
  Result<PaneClient*> pane_client();
  // Only the connection that `events` reads keeps pushed events; any other
  // drops them as they come. A server that takes no connections holds the
  // connect for `connect_limit` at most, never longer than the usual limit.
  Result<ControlClient*> control_client(
      bool reads_events = false,
      std::chrono::milliseconds connect_limit = orvane_core::daemon::transport::imp_unix::CONNECT_LIMIT);

  Result<orvane_core::daemon::control::ControlHelloOk> hello() override;
  Result<std::uint64_t> spawn_shell(const orvane_core::core::session::WorkspaceId& ws,
                                    std::optional<std::string> cwd) override;
  Status send_input(std::uint64_t pane, std::span<const std::uint8_t> bytes) override;
  Result<Capture> capture(std::uint64_t pane, bool scrollback) override;
  Result<orvane_core::daemon::protocol::PaneProcs> procs(std::uint64_t pane) override;
  std::uint8_t agent_hooks_state(orvane_core::core::agent_hooks::HookAgent agent) override;
  Result<std::vector<orvane_core::daemon::protocol::PaneInfo>> list_panes() override;
  Status kill_pane(std::uint64_t pane) override;
  Result<std::uint64_t> run_spawn(RunSpec command) override;
  Result<std::optional<std::int32_t>> run_wait() override;
  Status events(const EventHandler& handler) override;
  Result<orvane_core::daemon::protocol::PaneProcs> procs_within(std::uint64_t pane,
                                                                std::chrono::milliseconds limit) override;

 private:
  Result<orvane_core::daemon::control::ReplyOk> control(orvane_core::daemon::control::ControlRequest request) override;
  Result<orvane_core::daemon::control::ReplyOk> control_within(orvane_core::daemon::control::ControlRequest request,
                                                               std::chrono::milliseconds limit) override;

  std::optional<std::string> machine_;
  std::optional<RouteTarget> route_;
  std::optional<ControlClient> control_;
  std::optional<PaneClient> pane_;
  std::optional<RunningCommand> running_;
};

// The one link that the machine option names.
Result<RouteInfo> resolve_route(const std::vector<RouteInfo>& routes, const std::string& machine);
// The target the local server is asked to route to for that link.
Result<RouteTarget> target_for(const RouteInfo& link);

}  // namespace orvane::backend::real
