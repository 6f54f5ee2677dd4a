/*
 * Takes the server seat by locking daemon.lock without waiting, writing the pid into it and into
 * daemon.pid, and returns the locked descriptor; the lock lasts while that descriptor stays open,
 * and leave_seat only removes daemon.pid.
 */
#include "seat.h"

#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "orvane_core/base/file_io.h"

namespace standin {

namespace base = orvane_core::base;

base::Result<base::UniqueFd> take_seat(const std::filesystem::path& config_dir) {
  auto lock = base::open_fd(config_dir / "daemon.lock", O_RDWR | O_CREAT, 0644);
  if (!lock) return lock;
  if (::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return base::fail(base::ErrorKind::AlreadyExists, "another server holds the seat");
    return base::fail_last_os();
  }
  std::string pid = std::to_string(::getpid());
  // Truncating first keeps a longer pid left by an earlier holder from trailing the new one.
  if (::ftruncate(lock->get(), 0) != 0 || ::pwrite(lock->get(), pid.data(), pid.size(), 0) < 0) {
    return base::fail_last_os();
  }
  auto pid_file = base::open_fd(config_dir / "daemon.pid", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!pid_file) return base::fail(std::move(pid_file).error());
  ORVANE_TRY(base::write_all(pid_file->get(), pid));
  return lock;
}

void leave_seat(const std::filesystem::path& config_dir) {
  std::error_code ignored;
  std::filesystem::remove(config_dir / "daemon.pid", ignored);
}

}  // namespace standin
