#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <new>
#include <string>

#include "command_line.h"
#include "orvane_core/base/fd.h"

int main(int argc, char** argv) {
  // First of all: the application that started us is closing, and once it
  // has gone our parent is whoever adopted us, a process that may never end.
  const pid_t started_by = ::getppid();
  // An ignored SIGCHLD survives exec: the kernel would then reap the
  // extraction runs and the relaunched application before we can see how
  // they ended.
  std::signal(SIGCHLD, SIG_DFL);
  // Before anything is opened: the log, a lock or a pipe must never take the
  // number of a standard stream that was closed.
  if (auto occupied = orvane_core::base::occupy_standard_descriptors(); !occupied) {
    const std::string line = "orvane-updater: " + occupied.error().to_string() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
  try {
    return orvane_updater::main(argc, argv, started_by);
  } catch (const std::bad_alloc&) {
    std::fputs("orvane-updater: out of memory\n", stderr);
    return 1;
  }
}
