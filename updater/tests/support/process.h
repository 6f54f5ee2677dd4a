#pragma once
// Running the built programs from tests: real processes, bounded waits.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane_updater::testing {

struct Launch {
  std::vector<std::string> argv;  // argv[0] is the program's path
  // Variables to set (a value) or remove (no value) in the test's environment.
  std::map<std::string, std::optional<std::string>> env;
  std::filesystem::path stderr_file;  // else the null device
  std::filesystem::path stdout_file;
};

// Starts the program; -1 when it cannot be started.
pid_t start(const Launch& launch);

// The wait status, or nothing when the process did not end within the limit
// (it is then killed and reaped).
std::optional<int> wait_bounded(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60));

struct Finished {
  int exit_code = -1;  // -1 unless it exited normally
  std::string stderr_text;
};

// Runs orvane-updater with the arguments to its end; stderr goes through a
// file in `scratch`.
Finished run_updater(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                     const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace orvane_updater::testing
