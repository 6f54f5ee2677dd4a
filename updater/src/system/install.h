#pragma once
// The install transaction: wait for the application to close, check the
// staged image again, keep a backup, swap, relaunch, and roll back when the
// new application dies at once.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "install_plan.h"
#include "system/message.h"

namespace orvane_updater::system {

// The refusal of a parent pid argument that is no process id.
inline constexpr char NOT_A_PID[] = "parent pid is not an unsigned integer";

// Holds the stage directory for the whole transaction: while another verify
// or install holds it, refuses at once, leaving only a line in the log.
// Refuses, without replacing anything, a parent pid that is absent or names
// no single other process and paths that cannot be swapped safely: the
// message goes to the log (when the log path is safe to write) and to the
// outcome record, and the application the user had is started again, once
// it has closed (at most OWN_PARENT_WAIT later), when the current path still
// holds a runnable image.
Status install(InstallPlan plan);

// Where the transaction can be cut off (SIGKILL, a power cut) with the
// user's image on the move; `cut_off_point` is called at each and does
// nothing, so that a test can end the process there and see what the next
// install makes of it.
enum class CutOff { BeforeTheMoves, BetweenTheMoves, AfterTheMoves };
extern void (*cut_off_point)(CutOff);

// A parent pid that names no single other process (0, a process group or
// every process, or the updater itself) could only be waited for forever.
Status check_parent_pid(std::uint32_t pid);
// Refuses a current image that is a link or a directory and a log path that
// is a link.
Status check_paths(const InstallPlan& plan);

// How long a refused install waits for the application that started it to
// close before starting the old image anyway. That application is closing
// itself; a parent that outlasts this is more likely a process that adopted
// the updater after it had gone, such as a session's service manager, which
// never ends.
inline constexpr std::chrono::milliseconds OWN_PARENT_WAIT{10'000};

// Returns once the process has ended. The updater's own parent, as read when
// it started (`started_by`), is awaited through our parent pid changing; any
// other process until it can no longer be signalled or is a zombie.
void wait_for_parent(std::uint32_t pid, pid_t started_by);
// Returns once `started_by`, the updater's parent when it started, is no
// longer its parent, or after `limit`; at once when that was init.
void wait_for_own_parent(pid_t started_by, std::chrono::milliseconds limit = OWN_PARENT_WAIT);

// Records the outcome when a result file was asked for; a failure to record it
// goes to the log.
void report_outcome(const std::optional<std::filesystem::path>& result_file, const std::filesystem::path& log_path,
                    const std::string& version, const std::optional<std::string>& detail);

}  // namespace orvane_updater::system
