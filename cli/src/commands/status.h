#pragma once
// status (and server status): what the chosen server says about itself.

#include "backend/backend.h"
#include "commands/report.h"

namespace orvane::commands {

orvane_core::base::Result<Report> status(backend::Backend& backend);

}  // namespace orvane::commands
