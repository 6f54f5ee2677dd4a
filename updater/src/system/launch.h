#pragma once
// Starting the application again and telling whether it stayed up.

#include <filesystem>

#include "system/message.h"

namespace orvane_updater::system {

// Starts the image without arguments and succeeds when it is still running
// one second later; it is then left running on its own.
Status launch_app(const std::filesystem::path& image);

}  // namespace orvane_updater::system
