#pragma once
// A pane's process tree and listening ports, read from /proc.

#include <sys/types.h>

#include "orvane_core/daemon/procs.h"

namespace standin {

orvane_core::daemon::protocol::PaneProcs read_pane_procs(pid_t root);

}  // namespace standin
