/*
 * Gives the typed request helpers in the header their one way into a backend's protected control
 * calls, and builds the error for a success reply of a variant the request does not accept.
 */
#include "backend/backend.h"

namespace orvane::backend {

Result<orvane_core::daemon::control::ReplyOk> detail::control(Backend& backend,
                                                              orvane_core::daemon::control::ControlRequest request,
                                                              std::optional<std::chrono::milliseconds> within) {
  // With a limit, the bounded call is used; without one, the backend applies its own deadline for
  // the request.
  return within ? backend.control_within(std::move(request), *within) : backend.control(std::move(request));
}

orvane_core::base::Error unexpected_reply(std::string_view request,
                                          const orvane_core::daemon::control::ReplyOk& reply) {
  return orvane_core::base::Error(
      orvane_core::base::ErrorKind::InvalidData,
      "the server answered " + std::string(request) + " with " + orvane_core::daemon::control::debug_text(reply));
}

}  // namespace orvane::backend
