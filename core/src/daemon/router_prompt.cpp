/*
 * Decodes prompts that the local server sends during routing and builds the replies. Auth prompts
 * go to a responder held in a process-wide slot, which starts with CancelAuth and can be replaced
 * with any non-null handler. Install prompts are answered with the confirm handler's decision.
 * Mismatch and progress prompts are only passed to the install handlers and produce no reply.
 */
#include "orvane_core/daemon/router_prompt.h"

#include "orvane_core/daemon/protocol.h"

namespace orvane_core::daemon::router {
namespace {

// Built once, on first call, with CancelAuth as the default responder.
install::HandlerSlot<RouteAuthResponder>& auth_slot() {
  static install::HandlerSlot<RouteAuthResponder> slot(std::make_shared<CancelAuth>());
  return slot;
}

}  // namespace

// Any decoding failure becomes InvalidData carrying the decoder's message.
base::Result<RoutePrompt> RoutePrompt::decode(std::span<const std::uint8_t> payload) {
  auto prompt = protocol::from_json<RoutePrompt>(payload);
  if (!prompt) return base::fail(base::ErrorKind::InvalidData, prompt.error().message());
  return prompt;
}

std::shared_ptr<const RouteAuthResponder> route_auth_responder() { return auth_slot().get(); }

void set_route_auth_responder(std::shared_ptr<const RouteAuthResponder> handler) {
  // Null is ignored, so the slot always keeps a responder to call.
  if (handler) auth_slot().set(std::move(handler));
}

// Auth and install replies carry the prompt's request_id so the server can match them. The final
// branch covers the remaining prompt alternative and reports the host and phase to the progress
// handler.
std::optional<RouteReply> answer(const RouteTarget& target, RoutePrompt prompt) {
  return std::visit(
      [&](auto& p) -> std::optional<RouteReply> {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, RoutePrompt::Auth>) {
          auto responder = route_auth_responder();
          return RouteReply{RouteReply::Auth{p.request_id, responder->respond(target, p.prompt)}};
        } else if constexpr (std::is_same_v<P, RoutePrompt::Install>) {
          auto confirm = install::install_confirm();
          bool approve = confirm->confirm(p.request) == install::InstallDecision::Approve;
          return RouteReply{RouteReply::Install{p.request_id, approve}};
        } else if constexpr (std::is_same_v<P, RoutePrompt::Mismatch>) {
          for (auto& report : p.daemons) install::record_mismatch(std::move(report));
          return std::nullopt;
        } else {
          install::install_progress()->report(p.host, p.phase);
          return std::nullopt;
        }
      },
      prompt.prompt);
}

}  // namespace orvane_core::daemon::router
