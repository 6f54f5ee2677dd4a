#pragma once
// Running the built orvane-updater from tests.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace orvane_updater::testing {

using namespace orvane_core::testing;

// Runs orvane-updater with the arguments to its end, in `scratch`, where
// relative paths among the arguments then lie.
Finished run_updater(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                     const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace orvane_updater::testing
