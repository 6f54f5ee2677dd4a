// Writing events and their debug texts, apart from the reader so that no one
// build unit instantiates the whole layout vocabulary three times.

#include "orvane_core/daemon/control_event.h"

namespace orvane_core::daemon::control {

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

void append_debug(std::string& out, const ControlEvent& event) { base::json::debug(out, event); }

std::string debug_text(const ControlEvent& event) {
  std::string out;
  append_debug(out, event);
  return out;
}

}  // namespace orvane_core::daemon::control
