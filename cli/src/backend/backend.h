#pragma once
// The commands' one way to a server: the local one, or another machine
// reached through one of the local server's links.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/capture.h"
#include "orvane_core/base/error.h"
#include "orvane_core/core/agent_hooks.h"
#include "orvane_core/core/session.h"
#include "orvane_core/daemon/control_event.h"
#include "orvane_core/daemon/control_frame.h"
#include "orvane_core/daemon/control_reply.h"
#include "orvane_core/daemon/control_request.h"
#include "orvane_core/daemon/pane_info.h"
#include "orvane_core/daemon/pane_types.h"
#include "orvane_core/daemon/procs.h"

namespace orvane::backend {

using orvane_core::base::Result;
using orvane_core::base::Status;

// What `run` starts.
struct RunSpec {
  std::vector<std::string> argv;
  std::optional<std::string> cwd;  // as typed; the server interprets it
  std::optional<orvane_core::core::session::WorkspaceId> ws;
  bool keep = false;
};

using EventHandler = std::function<Status(orvane_core::daemon::control::ControlEvent)>;

// A reply of another variant than the request needed: "the server answered
// MachineGet with Unit".
orvane_core::base::Error unexpected_reply(std::string_view request, const orvane_core::daemon::control::ReplyOk& reply);

// The reply of the kind `request` needs, or the error above.
template <class Reply>
Result<Reply> expect(orvane_core::daemon::control::ReplyOk reply, std::string_view request) {
  if (auto* wanted = reply.get<Reply>()) return std::move(*wanted);
  return orvane_core::base::fail(unexpected_reply(request, reply));
}

// Unknown, as the hook check answers when it cannot look.
inline constexpr std::uint8_t HOOKS_UNKNOWN = 255;

// The operations keep this order: diagnostics reach them through a
// reference to the interface.
class Backend {
 public:
  virtual ~Backend() = default;

  virtual Result<orvane_core::daemon::control::ReplyOk> control(
      orvane_core::daemon::control::ControlRequest request) = 0;
  virtual Result<orvane_core::daemon::control::ControlHelloOk> hello() = 0;
  virtual Result<std::uint64_t> spawn_shell(const orvane_core::core::session::WorkspaceId& ws,
                                            std::optional<std::string> cwd) = 0;
  virtual Status send_input(std::uint64_t pane, std::span<const std::uint8_t> bytes) = 0;
  // The replay's segments: without `scrollback`, only the last.
  virtual Result<Capture> capture(std::uint64_t pane, bool scrollback) = 0;
  virtual Result<orvane_core::daemon::protocol::PaneProcs> procs(std::uint64_t pane) = 0;
  // 0 not installed, 1 current, 2 outdated, HOOKS_UNKNOWN. Never fails.
  virtual std::uint8_t agent_hooks_state(orvane_core::core::agent_hooks::HookAgent agent) = 0;
  virtual Result<std::vector<orvane_core::daemon::protocol::PaneInfo>> list_panes() = 0;
  virtual Status kill_pane(std::uint64_t pane) = 0;
  virtual Result<std::uint64_t> run_spawn(RunSpec command) = 0;
  virtual Result<std::optional<std::int32_t>> run_wait() = 0;
  // Calls the handler with each pushed event until the connection is gone
  // or the handler fails.
  virtual Status events(const EventHandler& handler) = 0;

  // `control` and `procs` waiting for the answer at most `limit` when that is
  // shorter than their own deadline: a caller with a deadline of its own
  // (wait --timeout) is not held past it by a server that stalls.
  virtual Result<orvane_core::daemon::control::ReplyOk> control_within(
      orvane_core::daemon::control::ControlRequest request, std::chrono::milliseconds limit) {
    (void)limit;
    return control(std::move(request));
  }
  virtual Result<orvane_core::daemon::protocol::PaneProcs> procs_within(std::uint64_t pane,
                                                                        std::chrono::milliseconds limit) {
    (void)limit;
    return procs(pane);
  }
};

// Sends `request` and takes the reply of the kind it needs. `within` bounds
// the wait as `Backend::control_within` does.
template <class Reply>
Result<Reply> ask(Backend& backend, orvane_core::daemon::control::ControlRequest request,
                  std::optional<std::chrono::milliseconds> within = std::nullopt) {
  auto name = request.name();
  auto reply = within ? backend.control_within(std::move(request), *within) : backend.control(std::move(request));
  if (!reply) return orvane_core::base::fail(std::move(reply).error());
  return expect<Reply>(std::move(*reply), name);
}

}  // namespace orvane::backend
