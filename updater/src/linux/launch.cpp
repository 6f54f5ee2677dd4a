/*
 * Starts the new image with no arguments and checks after one second that it is still running.
 */
#include "linux/launch.h"

#include <cerrno>
#include <sys/wait.h>
#include <time.h>

#include "linux/spawn.h"
#include "orvane_core/base/path.h"

namespace orvane_updater::linux {

namespace {

void sleep_one_second() {
  timespec left{1, 0};
  // nanosleep writes the time still left into `left`, so an interrupted sleep resumes for only the
  // remainder.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

Status launch_app(const std::filesystem::path& image) {
  Result<Child> child = spawn({image, {}, std::nullopt, false});
  if (!child) return failure_in("launching " + orvane_core::base::display_path(image), child.error());
  sleep_one_second();
  int status = 0;
  const pid_t ended = ::waitpid(child->pid, &status, WNOHANG);
  if (ended < 0) return os_failure("checking the relaunched app", errno);
  // WNOHANG returns 0 while the child runs; only its own pid means it already exited, which counts
  // as a failed launch.
  if (ended == child->pid) {
    return failure("the relaunched app exited immediately with " + describe_wait_status(status));
  }
  return {};
}

}  // namespace orvane_updater::linux
