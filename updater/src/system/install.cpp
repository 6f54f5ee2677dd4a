#include "system/install.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>

#include "orvane_core/base/path.h"
#include "orvane_core/daemon/install/outcome.h"
#include "orvane_core/daemon/spawn.h"
#include "system/files.h"
#include "system/launch.h"
#include "system/verify.h"

namespace orvane_updater::system {

namespace fs = std::filesystem;
namespace outcome = orvane_core::daemon::install::outcome;
using orvane_core::base::display_path;
using orvane_core::base::UniqueFd;

void (*cut_off_point)(CutOff) = [](CutOff) {};

namespace {

using Clock = std::chrono::steady_clock;

// How long a refused install waits for the application that started it to
// close before starting the old image anyway. That application is closing
// itself; a parent that outlasts this is more likely a process that adopted
// the updater after it had gone, such as a session's service manager, which
// never ends.
constexpr std::chrono::milliseconds OWN_PARENT_WAIT{10'000};

void sleep_poll_interval() {
  timespec left{0, 100'000'000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The parent is the one read when the program started: one that ended
// since must not make the wait follow whoever adopted us.
void wait_while_parent_is(pid_t parent, Clock::time_point until = Clock::time_point::max()) {
  while (::getppid() == parent && Clock::now() < until) sleep_poll_interval();
}

// Holds back every signal that can be held while the user's images are
// being moved: ended between the swap and its clean-up, the updater would
// leave the backup that refuses every later update, and stopped there it
// would keep the stage, and so every later update, waiting. One that arrived
// meanwhile takes effect once the earlier mask is back. Not the signals a
// fault of our own raises: those cannot wait. Signals 32 and 33 cannot be
// held either: the C library keeps them for itself and takes them out of
// every mask, so either ends the updater here as SIGKILL would. The
// application started meanwhile gets no blocked signal from the spawn,
// whatever the mask here, and default actions but for those two, which it
// starts with ignored.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigfillset(&held);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&held, fault);
    ::sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// Records the outcome when a result file was asked for; a failure to record it
// goes to the log.
void report_outcome(const InstallPlan& plan, const std::optional<std::string>& detail) {
  if (!plan.result_file) return;
  const outcome::UpdateOutcome record{plan.version, !detail.has_value(), detail};
  if (const Status written = outcome::write_outcome(*plan.result_file, record); !written) {
    log_line(plan.log_path, "could not record the update outcome at " + display_path(*plan.result_file) + ": " +
                                written.error().to_string());
  }
}

enum class Relaunch { No, Now, OnceOwnParentEnds };

// How a failed install ends besides its outcome record and its log line.
struct Ending {
  // Refusals the log hears of before anything else happens; otherwise the
  // outcome record comes first and the log last.
  bool logged_first = false;
  bool stage_removed = false;
  // The application the user had, through a link too: it was the user's way
  // to it. Whatever cannot be run (a directory, nothing at all) fails there
  // and is left be.
  Relaunch relaunch = Relaunch::No;
};

// Every failed install ends here, in one order: log (when first), stage
// directory, outcome record, relaunch, log (when last).
Status end_failed(const InstallPlan& plan, Error error, Ending ending) {
  const std::string message = error.to_string();
  if (ending.logged_first) log_line(plan.log_path, message);
  if (ending.stage_removed) (void)remove_path(plan.stage_dir);
  report_outcome(plan, message);
  // Without a usable pid the application that started us is the only one
  // known to be closing; starting another copy before it is gone would leave
  // two.
  if (ending.relaunch == Relaunch::OnceOwnParentEnds) wait_for_own_parent(plan.started_by, OWN_PARENT_WAIT);
  if (ending.relaunch != Relaunch::No) (void)launch_app(plan.current);
  if (!ending.logged_first) log_line(plan.log_path, message);
  return tl::unexpected<Error>(std::move(error));
}

fs::path backup_of(const InstallPlan& plan) { return plan.stage_dir / "previous.AppImage"; }

bool backup_exists(const InstallPlan& plan) {
  struct stat info {};
  return ::stat(backup_of(plan).c_str(), &info) == 0;
}

// An install cut off between its two moves (SIGKILL, a power cut) left the
// user's image only as the backup and nothing at the current path: it goes
// back before anything looks for it there. With an image at the current
// path as well, both are kept and the backup refuses the install later on.
Status put_back_cut_off_image(const InstallPlan& plan) {
  const fs::path backup = backup_of(plan);
  struct stat info {};
  if (::lstat(plan.current.c_str(), &info) == 0 || errno != ENOENT) return {};
  if (::lstat(backup.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  if (::rename(backup.c_str(), plan.current.c_str()) != 0) {
    return os_failure("putting the previous AppImage back in place", errno);
  }
  log_line(plan.log_path, "an earlier install was cut off between its moves; put " + display_path(backup) +
                              " back at " + display_path(plan.current));
  return {};
}

// A parent pid that names no single other process (0, a process group or
// every process, or the updater itself) could only be waited for forever.
// Pid 1 is init (or a container's first process): it never ends either.
Status check_parent_pid(const InstallPlan& plan) {
  if (!plan.parent_pid) return failure(NOT_A_PID);
  const std::uint32_t pid = *plan.parent_pid;
  if (pid <= 1 || pid > static_cast<std::uint32_t>(INT_MAX) || static_cast<pid_t>(pid) == ::getpid()) {
    return failure("parent pid " + std::to_string(pid) + " does not name another process");
  }
  return {};
}

// Its own parent, as read when the updater started, is awaited through our
// parent pid changing; any other process until it can no longer be
// signalled or is a zombie (it has ended all the same).
void wait_for_application(std::uint32_t pid, pid_t started_by) {
  const auto parent = static_cast<pid_t>(pid);
  if (parent == started_by) {
    wait_while_parent_is(parent);
  } else {
    while (orvane_core::daemon::spawn::process_alive(parent)) sleep_poll_interval();
  }
}

// Refuses a current image that is a link or a directory and a log path that
// is a link: the current image is renamed aside and removed after success,
// so a directory there would be deleted whole, a link replaced by a file.
Status check_paths(const InstallPlan& plan) {
  ORVANE_TRY(check_plain_file("the current AppImage", plan.current));
  struct stat info {};
  if (::lstat(plan.log_path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return failure("the log path " + display_path(plan.log_path) + " is a symbolic link");
  }
  return {};
}

Status reverify(const InstallPlan& plan) {
  log_line(plan.log_path, "re-verifying the staged orvane update");
  // A link would be moved as a link and left dangling once the stage is gone.
  Status verified = check_plain_file("the staged AppImage", plan.archive);
  if (verified) verified = verify_archive(plan.archive, plan.checksums_file, plan.asset_name);
  if (verified) verified = verify_update(plan.archive, plan.stage_dir, plan.version);
  return verified;
}

// Everything the swap needs before the first move: no backup in the way, a
// verified new image, its mode, and the new image on disk. The backup is
// refused first, whatever the verification found: the stage holding it is
// kept on this path, and it may be the only copy of the user's image.
Status prepare_swap(const InstallPlan& plan, Status verified) {
  log_line(plan.log_path, "replacing " + display_path(plan.current));
  if (backup_exists(plan)) {
    return failure("the update staging backup already exists: " + display_path(backup_of(plan)));
  }
  ORVANE_TRY(verified);
  struct stat info {};
  const mode_t mode = ::stat(plan.current.c_str(), &info) == 0 ? (info.st_mode & 07777) | 0700 : 0755;
  if (::chmod(plan.archive.c_str(), mode) != 0) {
    return os_failure("setting the mode of " + display_path(plan.archive), errno);
  }
  // The new image must be on disk before the old one is moved aside: a power
  // loss after the swap must not leave an empty or half-written application.
  if (const Status synced = sync_file_and_directory(plan.archive); !synced) {
    return failure_in("syncing " + display_path(plan.archive), synced.error());
  }
  return {};
}

// The current image to the backup, the new one in its place. When the new
// one cannot be put there, the old one goes back and the stage with it.
Status swap(const InstallPlan& plan) {
  const fs::path backup = backup_of(plan);
  cut_off_point(CutOff::BeforeTheMoves);
  if (::rename(plan.current.c_str(), backup.c_str()) != 0) {
    return os_failure("moving the current AppImage aside", errno);
  }
  cut_off_point(CutOff::BetweenTheMoves);
  if (::rename(plan.archive.c_str(), plan.current.c_str()) != 0) {
    const int failed = errno;
    if (::rename(backup.c_str(), plan.current.c_str()) == 0) (void)remove_path(plan.stage_dir);
    return os_failure("putting the staged AppImage in place", failed);
  }
  cut_off_point(CutOff::AfterTheMoves);
  return {};
}

// The new application died at once: the backup goes straight over it, so
// the path never stands empty, and the old one is started again. When the
// backup cannot go back, the stage directory keeps the only copy of it.
Status roll_back(const InstallPlan& plan, Error launch_failure) {
  if (::rename(backup_of(plan).c_str(), plan.current.c_str()) == 0) {
    return end_failed(plan, std::move(launch_failure), {.stage_removed = true, .relaunch = Relaunch::Now});
  }
  const Error restoring = Error::os(errno);
  return end_failed(
      plan, plain_error(launch_failure.to_string() + "; restoring the previous image: " + restoring.to_string()), {});
}

}  // namespace

void wait_for_own_parent(pid_t started_by, std::chrono::milliseconds limit) {
  if (started_by != 1) wait_while_parent_is(started_by, Clock::now() + limit);
}

Status install(InstallPlan plan) {
  // First of all: a second run on the same stage must not wait, record,
  // extract, remove or start anything. The run that holds the stage owns the
  // outcome record and the application, so only the log, which is appended
  // to, hears of the refusal.
  Result<UniqueFd> stage_lock = lock_stage(plan.stage_dir);
  if (!stage_lock && stage_lock.error().kind() == orvane_core::base::ErrorKind::WouldBlock) {
    log_line(plan.log_path, stage_lock.error().to_string());
    return tl::unexpected<Error>(std::move(stage_lock).error());
  }
  // The stage is ours: before anything is refused or started again, the
  // user's image is where the user expects it.
  Status held = stage_lock ? put_back_cut_off_image(plan) : Status(tl::unexpected<Error>(stage_lock.error()));
  // The application closed itself for the update: nothing is started again
  // before it is gone, and a bad path is refused only then.
  if (Status usable = check_parent_pid(plan); !usable) {
    return end_failed(plan, std::move(usable).error(), {.logged_first = true, .relaunch = Relaunch::OnceOwnParentEnds});
  }
  wait_for_application(*plan.parent_pid, plan.started_by);
  if (held) held = check_paths(plan);
  if (!held) return end_failed(plan, std::move(held).error(), {.logged_first = true, .relaunch = Relaunch::Now});
  // A failed download takes its stage with it, unless the stage holds a
  // backup: an install cut off once the images had moved left the user's
  // previous image only there, and the backup's refusal ends this one.
  Status verified = reverify(plan);
  if (!verified && !backup_exists(plan)) {
    return end_failed(plan, std::move(verified).error(),
                      {.logged_first = true, .stage_removed = true, .relaunch = Relaunch::Now});
  }
  if (Status ready = prepare_swap(plan, std::move(verified)); !ready) {
    return end_failed(plan, std::move(ready).error(), {});
  }

  // From the first move to the outcome record and the log, whatever the
  // path through them.
  const SignalsHeld signals_held;
  if (Status swapped = swap(plan); !swapped) return end_failed(plan, std::move(swapped).error(), {});
  if (Status launched = launch_app(plan.current); !launched) return roll_back(plan, std::move(launched).error());
  (void)remove_path(backup_of(plan));
  (void)remove_path(plan.stage_dir);
  report_outcome(plan, std::nullopt);
  return {};
}

}  // namespace orvane_updater::system
