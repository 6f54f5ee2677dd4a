#pragma once
// What runs inside one pane: its process tree and listening ports.

#include <optional>
#include <string>

#include "address/address.h"
#include "backend/backend.h"
#include "commands/report.h"

namespace orvane::commands {

using orvane_core::base::Result;

// The pane named, else the calling shell's.
Result<Report> procs(const std::optional<std::string>& target, const address::Context& context,
                     backend::Backend& backend, Shown shown);
Result<Report> procs_report(const orvane_core::daemon::protocol::PaneProcs& answer, Shown shown);

}  // namespace orvane::commands
