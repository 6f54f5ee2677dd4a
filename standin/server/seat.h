#pragma once
// The server seat: an exclusive lock on daemon.lock in the configuration
// directory, with our pid in it and in daemon.pid.

#include <filesystem>
#include <string>

#include "orvane_core/base/fd.h"

namespace standin {

// The locked daemon.lock; fails when another server holds it.
orvane_core::base::Result<orvane_core::base::UniqueFd> take_seat(const std::filesystem::path& config_dir);
// Removes daemon.pid on the way out; the lock goes with the process.
void leave_seat(const std::filesystem::path& config_dir);

}  // namespace standin
