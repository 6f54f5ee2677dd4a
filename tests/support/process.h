#pragma once
// Running built programs from tests: real processes, bounded waits.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvane_core/base/process.h"

namespace orvane_core::testing {

struct Launch {
  std::vector<std::string> argv;  // argv[0] is the program's path
  // Variables to set (a value) or remove (no value) in the test's environment.
  std::map<std::string, std::optional<std::string>> env;
  std::optional<std::filesystem::path> working_dir;
  std::string stdin_text;  // fed to standard input, which is then closed
  // Where standard output and error go; by default they are piped to us.
  std::optional<std::filesystem::path> stdout_file;
  std::optional<std::filesystem::path> stderr_file;
};

struct Finished {
  int exit_code = -1;      // -1 unless it exited normally
  int signal = 0;          // the signal that ended it, if one did
  bool timed_out = false;  // killed after the limit
  std::string stdout_text;
  std::string stderr_text;
};

// Starts the program with its standard streams piped.
base::Result<base::Child> start(const Launch& launch);

// Starts the program and gives up ownership: for tests about how other
// processes see it (its zombie, its parent). -1 when it cannot start.
pid_t start_unowned(const Launch& launch);
// The wait status, or nothing when the process did not end within the limit
// (it is then killed and reaped).
std::optional<int> wait_bounded(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60));

// Runs the program to its end, or kills it after `limit`.
Finished run(const Launch& launch, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace orvane_core::testing
