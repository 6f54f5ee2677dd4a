#include "orvane_core/daemon/pane_info.h"

namespace orvane_core::daemon::protocol {

void add_context_member(base::json::Value& object, const std::optional<PaneContext>& context) {
  // A context holds no path, so writing it cannot fail.
  auto value = base::json::to_value(context);
  object.push("context", value ? std::move(*value) : base::json::Value());
}

}  // namespace orvane_core::daemon::protocol
