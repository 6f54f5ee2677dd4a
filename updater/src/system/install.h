#pragma once
// The install transaction: wait for the application to close, check the
// staged image again, keep a backup, swap, relaunch, and roll back when the
// new application dies at once.

#include <sys/types.h>

#include <chrono>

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
// it has closed (at most ten seconds later), when the current path still
// holds a runnable image.
Status install(InstallPlan plan);

// Returns once `started_by`, the updater's parent when it started, is no
// longer its parent, or after `limit`; at once when that was init.
void wait_for_own_parent(pid_t started_by, std::chrono::milliseconds limit);

// Where the transaction can be cut off (SIGKILL, a power cut) with the
// user's image on the move; `cut_off_point` is called at each and does
// nothing, so that a test can end the process there and see what the next
// install makes of it.
enum class CutOff { BeforeTheMoves, BetweenTheMoves, AfterTheMoves };
extern void (*cut_off_point)(CutOff);

}  // namespace orvane_updater::system
