#include "orvane_core/daemon/control_event.h"

namespace orvane_core::daemon::control {

base::Result<ControlEvent> event_from_json(std::string_view text) { return base::json::from_text<ControlEvent>(text); }

}  // namespace orvane_core::daemon::control
