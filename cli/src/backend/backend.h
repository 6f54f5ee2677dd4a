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
#include "orvane_core/daemon/control_accepted.h"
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

class Backend;

namespace detail {
// The one way from a command to `Backend::control`; `send` and `ask_any`
// below hold it to the accepted-reply table.
Result<orvane_core::daemon::control::ReplyOk> control(Backend& backend,
                                                      orvane_core::daemon::control::ControlRequest request,
                                                      std::optional<std::chrono::milliseconds> within);
}  // namespace detail

// Unknown, as the hook check answers when it cannot look.
inline constexpr std::uint8_t HOOKS_UNKNOWN = 255;

// The operations keep this order: diagnostics reach them through a
// reference to the interface. Control requests are sent only through `send`,
// `ask` and `ask_any` below: a call that would take a reply the accepted-reply
// table does not list for its request does not build.
class Backend {
 public:
  virtual ~Backend() = default;

 protected:
  virtual Result<orvane_core::daemon::control::ReplyOk> control(
      orvane_core::daemon::control::ControlRequest request) = 0;

 public:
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
 protected:
  virtual Result<orvane_core::daemon::control::ReplyOk> control_within(
      orvane_core::daemon::control::ControlRequest request, std::chrono::milliseconds limit) {
    (void)limit;
    return control(std::move(request));
  }

 public:
  virtual Result<orvane_core::daemon::protocol::PaneProcs> procs_within(std::uint64_t pane,
                                                                        std::chrono::milliseconds limit) {
    (void)limit;
    return procs(pane);
  }

 private:
  friend Result<orvane_core::daemon::control::ReplyOk> detail::control(
      Backend& backend, orvane_core::daemon::control::ControlRequest request,
      std::optional<std::chrono::milliseconds> within);
};

// A reply of another variant than the table lists for the request: "the
// server answered MachineGet with Unit".
orvane_core::base::Error unexpected_reply(std::string_view request, const orvane_core::daemon::control::ReplyOk& reply);

// The success a request of type `Request` was answered with, before a call
// takes what it uses from it.
template <class Request>
struct Answer {
  std::string_view request;  // its name in messages: "MachineGet"
  orvane_core::daemon::control::ReplyOk reply;
};

// The reply a call uses, where the table lists it for the request; any other
// success is the error above.
template <class Reply, class Request>
Result<Reply> take(Answer<Request> answer) {
  static_assert(orvane_core::daemon::control::accepts_reply<Request, Reply>,
                "the accepted-reply table does not list this reply for this request");
  if (auto* wanted = answer.reply.template get<Reply>()) return std::move(*wanted);
  return orvane_core::base::fail(unexpected_reply(answer.request, answer.reply));
}

// Sends a request and takes the reply it needs, as `take` does. The two
// failures stay apart for a caller that goes on after the first but not the
// second: the outer one is the request's own (it could not be made, or the
// server refused it), the inner one a success of another kind. `within`
// bounds the wait as `Backend::control_within` does.
template <class Reply, class Request>
Result<Result<Reply>> send(Backend& backend, Request request,
                           std::optional<std::chrono::milliseconds> within = std::nullopt) {
  static_assert(orvane_core::daemon::control::is_sent<Request>, "the accepted-reply table has no row for this request");
  orvane_core::daemon::control::ControlRequest whole{std::move(request)};
  const std::string_view name = whole.name();
  ORVANE_TRY_ASSIGN(auto reply, detail::control(backend, std::move(whole), within));
  return take<Reply>(Answer<Request>{name, std::move(reply)});
}

// Sends a request and takes the reply it needs; either failure is the call's.
template <class Reply, class Request>
Result<Reply> ask(Backend& backend, Request request, std::optional<std::chrono::milliseconds> within = std::nullopt) {
  ORVANE_TRY_ASSIGN(auto taken, send<Reply>(backend, std::move(request), within));
  return taken;
}

// Sends a request whose reply the call does not use, where the table lets it
// take any success.
template <class Request>
Status ask_any(Backend& backend, Request request) {
  static_assert(orvane_core::daemon::control::accepts_any_success<Request>,
                "the accepted-reply table does not let this request take any success");
  ORVANE_TRY(detail::control(backend, orvane_core::daemon::control::ControlRequest{std::move(request)}, std::nullopt));
  return {};
}

}  // namespace orvane::backend
