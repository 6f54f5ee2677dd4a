#pragma once
// wait: polls one pane until it reaches an awaited state, exits, cannot be
// judged, or the time runs out; the process status tells which.

#include <cstdint>
#include <string>

#include "address/address.h"
#include "backend/backend.h"
#include "cli/cli.h"
#include "commands/clock.h"
#include "commands/report.h"
#include "output/warn.h"

namespace orvane::commands {

orvane_core::base::Result<Outcome> wait(const cli::WaitArgs& args, const address::Context& context,
                                        backend::Backend& backend, Clock& clock = system_clock(),
                                        stdio::Warnings& warnings = stdio::stderr_warnings());

// Whether the machine's layout lists the pane as live.
orvane_core::base::Result<bool> pane_is_live(backend::Backend& backend, std::uint64_t pane);

// Whether the pane's foreground is back at its bare shell, read off its
// process report.
struct Freeness {
  enum class Kind { Free, Busy, Undetermined };
  Kind kind = Kind::Undetermined;
  std::string reason;  // why it could not be told
};
Freeness freeness_of(const orvane_core::daemon::protocol::PaneProcs& procs);

}  // namespace orvane::commands
