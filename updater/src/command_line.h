#pragma once
// The updater's entry: reads the argument list, runs verify or install, and
// turns the result into the exit status.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane_updater {

// Returns the process's exit status. `started_by` is the parent process id
// as read when the program started.
int main(int argc, char** argv, pid_t started_by);

// Decimal digits with an optional leading "+", up to 4294967295.
std::optional<std::uint32_t> parse_parent_pid(std::string_view text);

}  // namespace orvane_updater
