#pragma once
// events: the server's stream of events, one line each as it arrives.

#include <string>

#include "backend/real.h"
#include "commands/report.h"
#include "orvane_core/daemon/control_event.h"

namespace orvane::commands {

using orvane_core::base::Result;

// Prints each event as one line as it arrives; ends when the server goes.
Result<Report> events(backend::real::RealBackend& backend, bool as_json);

// One event as the events command prints it, without the line end.
std::string event_line(orvane_core::daemon::control::ControlEvent event, bool as_json);

}  // namespace orvane::commands
