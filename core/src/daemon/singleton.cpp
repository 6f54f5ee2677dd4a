#include "orvane_core/daemon/singleton.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "orvane_core/base/fd.h"
#include "orvane_core/base/file_io.h"
#include "orvane_core/base/log.h"
#include "orvane_core/base/own_file.h"
#include "orvane_core/core/config_dir.h"
#include "orvane_core/daemon/pidfile.h"

namespace orvane_core::daemon::singleton {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view LOG_TARGET = "orvane_core::daemon::singleton";

// flock, not fcntl record locks: the server takes a flock lock, and on Linux
// the two kinds do not see each other.
int try_flock(int fd, int operation) {
  int result = 0;
  while ((result = ::flock(fd, operation | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace

std::optional<Holder> holder(const fs::path& config_dir) {
  // Non-blocking, so that a FIFO in the file's place cannot hold us up. A
  // link in the file's place holds no seat: it could lend us the lock, and
  // so the pid, of any file.
  auto fd = base::open_fd(config_dir / LOCK_FILE_NAME, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (try_flock(fd->get(), LOCK_SH) == 0) {
    (void)::flock(fd->get(), LOCK_UN);
    return std::nullopt;
  }
  if (errno != EWOULDBLOCK) return std::nullopt;
  // Read through the descriptor that was found locked, not the name again.
  std::string text;
  Holder held;
  if (base::read_all(fd->get(), text, pidfile::PID_TEXT_LIMIT)) {
    if (std::optional<std::uint32_t> pid = pidfile::parse(text); pid && *pid >= 2) held.pid = pid;
  }
  return held;
}

std::optional<std::uint32_t> holder_pid(const fs::path& config_dir) {
  std::optional<Holder> held = holder(config_dir);
  return held ? held->pid : std::nullopt;
}

std::optional<std::uint32_t> holder_pid() {
  std::optional<fs::path> dir = core::config::config_dir();
  if (!dir) return std::nullopt;
  return holder_pid(*dir);
}

void clear_record_if_free(const fs::path& config_dir, std::chrono::milliseconds wait) {
  const fs::path lock = config_dir / LOCK_FILE_NAME;
  auto fd = base::open_own_file(lock, O_WRONLY);
  if (!fd) {
    if (fd.error().os_code() != ENOENT) base::log::warn(LOG_TARGET, "{}", fd.error().to_string());
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (try_flock(fd->get(), LOCK_EX) == 0) break;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(CLEAR_LOCK_RETRY);
  }
  while (::ftruncate(fd->get(), 0) != 0 && errno == EINTR) {
  }
  (void)::flock(fd->get(), LOCK_UN);
}

bool while_free(const fs::path& config_dir, const std::function<void()>& act) {
  auto fd = base::open_own_file(config_dir / LOCK_FILE_NAME, O_RDONLY);
  if (!fd) {
    act();
    return true;
  }
  if (try_flock(fd->get(), LOCK_EX) != 0) return false;
  act();
  (void)::flock(fd->get(), LOCK_UN);
  return true;
}

void clear_record_if_free() {
  if (std::optional<fs::path> dir = core::config::config_dir()) clear_record_if_free(*dir);
}

}  // namespace orvane_core::daemon::singleton
