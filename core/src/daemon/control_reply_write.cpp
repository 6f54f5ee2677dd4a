// Writing replies, which only a server does.

#include "orvane_core/daemon/control_reply.h"

namespace orvane_core::daemon::control {

base::Result<std::string> reply_to_json(const ControlReply& reply) { return base::json::to_text(reply); }

}  // namespace orvane_core::daemon::control
