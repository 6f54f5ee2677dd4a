#include "backend/backend.h"

namespace orvane::backend {

orvane_core::base::Error unexpected_reply(std::string_view request,
                                          const orvane_core::daemon::control::ReplyOk& reply) {
  return orvane_core::base::Error(
      orvane_core::base::ErrorKind::InvalidData,
      "the server answered " + std::string(request) + " with " + orvane_core::daemon::control::debug_text(reply));
}

}  // namespace orvane::backend
