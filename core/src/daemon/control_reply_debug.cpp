// Debug texts of replies, shown when a reply is not what a command expects.

#include "orvane_core/daemon/control_reply.h"

namespace orvane_core::daemon::control {

void append_debug(std::string& out, const ControlReply& reply) { base::json::debug(out, reply); }

std::string debug_text(const ReplyOk& reply) { return base::json::debug_text(reply); }
std::string debug_text(const WireError& error) { return base::json::debug_text(error); }
std::string debug_text(const ControlReply& reply) {
  std::string out;
  append_debug(out, reply);
  return out;
}

}  // namespace orvane_core::daemon::control
