#include "orvane_core/daemon/control_event.h"

namespace orvane_core::daemon::control {

base::Result<ControlEvent> event_from_json(std::string_view text) { return base::json::from_text<ControlEvent>(text); }

void write_event_json(std::string& out, const ControlEvent& event) {
  base::json::Writer w;
  w.out = std::move(out);
  base::json::write(w, event);
  out = std::move(w.out);
}

std::string event_to_json(const ControlEvent& event) {
  std::string out;
  write_event_json(out, event);
  return out;
}

std::string debug_text(const ControlEvent& event) { return base::json::debug_text(event); }

}  // namespace orvane_core::daemon::control
