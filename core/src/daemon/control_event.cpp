/*
 * Parses a control event from JSON text; the two-argument form also sets held to the struct's size
 * plus the bytes the parser charged, and only on success.
 */
#include "orvane_core/daemon/control_event.h"

namespace orvane_core::daemon::control {

base::Result<ControlEvent> event_from_json(std::string_view text) {
  std::size_t held = 0;
  return event_from_json(text, held);
}

base::Result<ControlEvent> event_from_json(std::string_view text, std::size_t& held) {
  std::size_t charged = 0;
  auto event = base::json::from_text_charged<ControlEvent>(text, charged);
  if (event) held = sizeof(ControlEvent) + charged;
  return event;
}

}  // namespace orvane_core::daemon::control
