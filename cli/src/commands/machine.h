#pragma once
// machine: this machine and the links the server keeps to others.

#include "backend/backend.h"
#include "commands/report.h"

namespace orvane::commands {

orvane_core::base::Result<Report> machine_ls(backend::Backend& backend, Shown shown);
// machine connect and disconnect: refused, whatever the argument.
orvane_core::base::Error machine_links_refused();

}  // namespace orvane::commands
