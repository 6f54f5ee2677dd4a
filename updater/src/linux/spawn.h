#pragma once
// Starting the image as a program: for its extraction mode and as the
// relaunched application.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "linux/message.h"
#include "orvane_core/base/fd.h"

namespace orvane_updater::linux {

struct SpawnRequest {
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program itself
  std::optional<std::filesystem::path> working_dir;
  bool capture_stderr = false;  // else standard error goes to the null device
};

struct Child {
  pid_t pid = -1;
  orvane_core::base::UniqueFd stderr_pipe;  // read end, when captured
};

// Starts the program with the updater's environment and standard input and
// output on the null device. The error is the bare operating-system error.
Result<Child> spawn(const SpawnRequest& request);

// Reads the child's captured standard error to its end, then waits for it
// without a time limit; the result is its wait status.
Result<int> collect(Child& child, std::string& captured_stderr);

// "exit status: N", or "signal: N (SIGNAME)" with " (core dumped)" when a
// core was dumped.
std::string describe_wait_status(int status);

}  // namespace orvane_updater::linux
