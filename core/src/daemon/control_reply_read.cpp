// Reading replies: the payload readers of every success are instantiated here
// alone.

#include "orvane_core/daemon/control_reply.h"

namespace orvane_core::daemon::control {

base::Result<ControlReply> from_json(std::string_view text) { return base::json::from_text<ControlReply>(text); }

base::Result<ControlReply> from_json(std::span<const std::uint8_t> text) {
  return from_json(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

}  // namespace orvane_core::daemon::control
