/*
 * Starts an image as a child, gives it one second, and counts an exit within that second as a
 * failed launch; a child still running then is detached so that it outlives the updater.
 */
#include "system/launch.h"

#include <sys/wait.h>
#include <time.h>

#include <cerrno>

#include "orvane_core/base/path.h"
#include "orvane_core/base/process.h"

namespace orvane_updater::system {

namespace {

void sleep_one_second() {
  timespec left{1, 0};
  // An interrupted sleep resumes with the time left, so a signal cannot shorten the second.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

Status launch_app(const std::filesystem::path& image) {
  orvane_core::base::SpawnSpec setup;
  setup.program = image;
  Result<orvane_core::base::Child> child = orvane_core::base::spawn(setup);
  if (!child) return failure_in("launching " + orvane_core::base::display_path(image), child.error());
  sleep_one_second();
  const Result<std::optional<int>> ended = child->try_wait();
  if (!ended) return failure_in("checking the relaunched app", ended.error());
  // A value here means the child has already ended; none means it is still running.
  if (*ended) {
    return failure("the relaunched app exited immediately with " + orvane_core::base::describe_wait_status(**ended));
  }
  // The application outlives the updater.
  child->detach();
  return {};
}

}  // namespace orvane_updater::system
