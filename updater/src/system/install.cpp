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
// fault of our own raises: those cannot wait. The application started
// meanwhile gets no blocked signal and default actions from the spawn,
// whatever the mask here.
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

// Report, then log, then return: the order the install's failure paths share.
Status give_up(const InstallPlan& plan, Error error) {
  const std::string message = error.to_string();
  report_outcome(plan.result_file, plan.log_path, plan.version, message);
  log_line(plan.log_path, message);
  return tl::unexpected<Error>(std::move(error));
}

Error os_error_in(std::string doing) { return Error::os(errno).add_context(std::move(doing)); }

enum class Stage { Keep, Remove };
enum class Relaunch { Now, OnceOwnParentEnds };

// Log, (drop the stage), report, relaunch: the order of the paths on which
// the current image was never moved.
Status give_back(const InstallPlan& plan, Error error, Stage stage, Relaunch when = Relaunch::Now) {
  const std::string message = error.to_string();
  log_line(plan.log_path, message);
  if (stage == Stage::Remove) (void)remove_path(plan.stage_dir);
  report_outcome(plan.result_file, plan.log_path, plan.version, message);
  // Without a usable pid the application that started us is the only one
  // known to be closing; starting another copy before it is gone would leave
  // two.
  if (when == Relaunch::OnceOwnParentEnds) wait_for_own_parent(plan.started_by);
  // Through a link too: it was the user's way to the application. Whatever
  // cannot be run (a directory, nothing at all) fails here and is left be.
  (void)launch_app(plan.current);
  return tl::unexpected<Error>(std::move(error));
}

Status refuse(const InstallPlan& plan, Error error) { return give_back(plan, std::move(error), Stage::Keep); }

fs::path backup_of(const InstallPlan& plan) { return plan.stage_dir / "previous.AppImage"; }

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
    return tl::unexpected<Error>(os_error_in("putting the previous AppImage back in place"));
  }
  log_line(plan.log_path, "an earlier install was cut off between its moves; put " + display_path(backup) +
                              " back at " + display_path(plan.current));
  return {};
}

}  // namespace

Status check_paths(const InstallPlan& plan) {
  // The current image is renamed aside and removed after success: a
  // directory there would be deleted whole, a link replaced by a file.
  ORVANE_TRY(check_plain_file("the current AppImage", plan.current));
  struct stat info {};
  if (::lstat(plan.log_path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return failure("the log path " + display_path(plan.log_path) + " is a symbolic link");
  }
  return {};
}

Status check_parent_pid(std::uint32_t pid) {
  // Pid 1 is init (or a container's first process): it never ends, so the
  // wait for it would never end either.
  if (pid <= 1 || pid > static_cast<std::uint32_t>(INT_MAX) || static_cast<pid_t>(pid) == ::getpid()) {
    return failure("parent pid " + std::to_string(pid) + " does not name another process");
  }
  return {};
}

void wait_for_own_parent(pid_t started_by, std::chrono::milliseconds limit) {
  if (started_by != 1) wait_while_parent_is(started_by, Clock::now() + limit);
}

void wait_for_parent(std::uint32_t pid, pid_t started_by) {
  const auto parent = static_cast<pid_t>(pid);
  if (parent == started_by) {
    wait_while_parent_is(parent);
    return;
  }
  // A process that has exited but was not reaped yet still takes signal 0;
  // it has ended all the same.
  while (orvane_core::daemon::spawn::process_alive(parent)) sleep_poll_interval();
}

void report_outcome(const std::optional<fs::path>& result_file, const fs::path& log_path, const std::string& version,
                    const std::optional<std::string>& detail) {
  if (!result_file) return;
  const outcome::UpdateOutcome record{version, !detail.has_value(), detail};
  if (const Status written = outcome::write_outcome(*result_file, record); !written) {
    log_line(log_path, "could not record the update outcome at " + display_path(*result_file) + ": " +
                           written.error().to_string());
  }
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
  Status usable = plan.parent_pid ? check_parent_pid(*plan.parent_pid) : Status(failure(NOT_A_PID));
  if (!usable) return give_back(plan, std::move(usable).error(), Stage::Keep, Relaunch::OnceOwnParentEnds);
  wait_for_parent(*plan.parent_pid, plan.started_by);
  if (!held) return refuse(plan, std::move(held).error());
  if (Status safe = check_paths(plan); !safe) return refuse(plan, std::move(safe).error());
  log_line(plan.log_path, "re-verifying the staged orvane update");

  // A link would be moved as a link and left dangling once the stage is gone.
  Status verified = check_plain_file("the staged AppImage", plan.archive);
  if (verified) verified = verify_archive(plan.archive, plan.checksums_file, plan.asset_name);
  if (verified) verified = verify_update(plan.archive, plan.stage_dir, plan.version);
  if (!verified) return give_back(plan, std::move(verified).error(), Stage::Remove);

  log_line(plan.log_path, "replacing " + display_path(plan.current));
  const fs::path backup = backup_of(plan);
  struct stat info {};
  if (::stat(backup.c_str(), &info) == 0) {
    return give_up(plan, plain_error("the update staging backup already exists: " + display_path(backup)));
  }

  const mode_t mode = ::stat(plan.current.c_str(), &info) == 0 ? (info.st_mode & 07777) | 0700 : 0755;
  if (::chmod(plan.archive.c_str(), mode) != 0) {
    return give_up(plan, os_error_in("setting the mode of " + display_path(plan.archive)));
  }
  // The new image must be on disk before the old one is moved aside: a power
  // loss after the swap must not leave an empty or half-written application.
  if (const Status synced = sync_file_and_directory(plan.archive); !synced) {
    return give_up(plan, Error(synced.error()).add_context("syncing " + display_path(plan.archive)));
  }

  // From the first move to the outcome record and the log, whatever the
  // path through them.
  const SignalsHeld signals_held;
  cut_off_point(CutOff::BeforeTheMoves);
  if (::rename(plan.current.c_str(), backup.c_str()) != 0) {
    return give_up(plan, os_error_in("moving the current AppImage aside"));
  }
  cut_off_point(CutOff::BetweenTheMoves);
  if (::rename(plan.archive.c_str(), plan.current.c_str()) != 0) {
    Error error = os_error_in("putting the staged AppImage in place");
    if (::rename(backup.c_str(), plan.current.c_str()) == 0) (void)remove_path(plan.stage_dir);
    return give_up(plan, std::move(error));
  }
  cut_off_point(CutOff::AfterTheMoves);

  const Status launched = launch_app(plan.current);
  if (launched) {
    (void)remove_path(backup);
    (void)remove_path(plan.stage_dir);
    report_outcome(plan.result_file, plan.log_path, plan.version, std::nullopt);
    return {};
  }

  // The backup goes straight over the new image: the path never stands empty.
  if (::rename(backup.c_str(), plan.current.c_str()) == 0) {
    const std::string message = launched.error().to_string();
    (void)remove_path(plan.stage_dir);
    report_outcome(plan.result_file, plan.log_path, plan.version, message);
    (void)launch_app(plan.current);
    log_line(plan.log_path, message);
    return launched;
  }
  // The stage directory keeps the only copy of the previous image.
  return give_up(plan, plain_error(launched.error().to_string() +
                                   "; restoring the previous image: " + Error::os(errno).to_string()));
}

}  // namespace orvane_updater::system
