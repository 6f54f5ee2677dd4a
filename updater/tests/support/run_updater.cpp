/*
 * Runs the built updater with the given arguments in the scratch directory, passes the environment
 * changes through, and returns run's result.
 */
#include "support/run_updater.h"

namespace orvane_updater::testing {

Finished run_updater(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                     const std::map<std::string, std::optional<std::string>>& env) {
  Launch launch;
  launch.working_dir = scratch;
  launch.argv.push_back(ORVANE_UPDATER_EXE);
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env = env;
  return run(launch);
}

}  // namespace orvane_updater::testing
