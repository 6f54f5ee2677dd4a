#include "orvane_core/daemon/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "orvane_core/base/fd.h"
#include "orvane_core/base/file_io.h"
#include "orvane_core/base/log.h"
#include "orvane_core/base/own_file.h"
#include "orvane_core/base/unicode.h"
#include "orvane_core/core/config_dir.h"
#include "orvane_core/daemon/client_msg.h"
#include "orvane_core/daemon/pidfile.h"
#include "orvane_core/daemon/singleton.h"
#include "orvane_core/daemon/transport/pane_socket.h"

namespace orvane_core::daemon::spawn {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using protocol::ClientMsg;

std::atomic<std::uint64_t> DAEMON_GENERATION{0};

namespace {

constexpr std::string_view TARGET = "orvane_core::daemon::spawn";
constexpr std::string_view DELETED_MARK = " (deleted)";
// Enough for any stat line or command name the kernel writes.
constexpr std::size_t PROC_TEXT_LIMIT = 64 * 1024;

fs::path proc_entry(const fs::path& proc_root, pid_t pid, const char* name) {
  return proc_root / std::to_string(pid) / name;
}

std::optional<std::string> read_small_file(const fs::path& path) {
  base::Result<base::FileContents> contents = base::read_regular_file(path, PROC_TEXT_LIMIT);
  if (!contents) return std::nullopt;
  return std::move(contents->bytes);
}

std::optional<std::string> read_link(const fs::path& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    if (target.size() >= PROC_TEXT_LIMIT) return std::nullopt;
    target.resize(target.size() * 2);
  }
}

// The file name of an executable as /proc shows its link: the kernel marks a
// file that was replaced or removed while it ran with " (deleted)".
std::optional<std::string> exe_name_from_link(std::string_view link) {
  std::string text = base::unicode::to_utf8_lossy(link);
  if (std::string_view(text).ends_with(DELETED_MARK)) text.resize(text.size() - DELETED_MARK.size());
  std::string name = fs::path(text).filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

std::optional<std::string> own_exe_name() {
  std::optional<std::string> link = read_link("/proc/self/exe");
  if (!link) return std::nullopt;
  return exe_name_from_link(*link);
}

// Pids that may name a single other process: kill() reads 0 and negative
// numbers as process groups, and a u32 past INT_MAX turns negative.
std::optional<pid_t> single_other_pid(std::uint32_t pid) {
  if (pid < 2 || pid > static_cast<std::uint32_t>(INT_MAX)) return std::nullopt;
  const auto as_pid = static_cast<pid_t>(pid);
  if (as_pid == ::getpid()) return std::nullopt;
  return as_pid;
}

bool alive_u32(std::uint32_t pid, const fs::path& proc_root) {
  return pid <= static_cast<std::uint32_t>(INT_MAX) && process_alive(static_cast<pid_t>(pid), proc_root);
}

template <class Done>
bool wait_until(Done done, milliseconds limit, milliseconds step) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

std::optional<std::uint32_t> recorded_holder(const Seat& seat) {
  if (!seat.config_dir) return std::nullopt;
  return singleton::holder_pid(*seat.config_dir);
}

// A seat file is removed only while the seat's lock is ours, taken after
// looking at the holder again: whatever was seen before, a server may have
// taken the seat since, and the files would then be its own. A server in
// mid-start holds the lock before it has written its pid anywhere.
bool while_seat_free(const Seat& seat, const std::function<void()>& remove) {
  return seat.config_dir && singleton::while_free(*seat.config_dir, remove);
}

void clear_records(const Seat& seat) {
  if (while_seat_free(seat, [&] { pidfile::remove(*seat.config_dir); })) {
    singleton::clear_record_if_free(*seat.config_dir);
  }
}

// A process pinned by a pidfd. A signal sent through it reaches that process
// or nothing, even once its number has gone to another; and checks made
// through /proc/<pid> while it had not yet ended were checks of it.
class Pinned {
 public:
  static std::optional<Pinned> pin(pid_t pid, int& error) {
    // Through syscall(): the C library header declares these without C linkage.
    const auto fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
    if (fd < 0) {
      error = errno;
      return std::nullopt;
    }
    return Pinned(base::UniqueFd(fd));
  }

  // Ended, a zombie included: the pidfd turns readable when it exits.
  bool ended() const {
    pollfd readable{fd_.get(), POLLIN, 0};
    int n = 0;
    while ((n = ::poll(&readable, 1, 0)) < 0 && errno == EINTR) {
    }
    return n != 0;
  }

  void signal(int signal) const { (void)::syscall(SYS_pidfd_send_signal, fd_.get(), signal, nullptr, 0u); }

 private:
  explicit Pinned(base::UniqueFd fd) : fd_(std::move(fd)) {}
  base::UniqueFd fd_;
};

enum class SeatOpen { Yes, No, CannotTell };

// Whether the process has daemon.lock open: the server keeps the descriptor
// it locks for its whole life, while a process that only inherited the pid
// number does not. A process that is not dumpable does not let even its own
// user list its descriptors; then the lock and its program name must do.
// A lock file of another user's proves nothing: in a directory others may
// write to, anyone could have put it there.
SeatOpen seat_open_by(pid_t pid, const Seat& seat) {
  struct stat lock {};
  if (!seat.config_dir || ::lstat((*seat.config_dir / singleton::LOCK_FILE_NAME).c_str(), &lock) != 0 ||
      !S_ISREG(lock.st_mode) || lock.st_uid != ::geteuid()) {
    return SeatOpen::No;
  }
  const fs::path fd_dir = proc_entry(seat.proc_root, pid, "fd");
  std::error_code ec;
  fs::directory_iterator it(fd_dir, ec);
  if (ec) return ec.value() == ENOENT || ec.value() == ESRCH ? SeatOpen::No : SeatOpen::CannotTell;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    struct stat open_file {};
    if (::stat(it->path().c_str(), &open_file) == 0 && open_file.st_dev == lock.st_dev &&
        open_file.st_ino == lock.st_ino) {
      return SeatOpen::Yes;
    }
  }
  return SeatOpen::No;
}

// What the seat proves of a process: ours only while it also has the seat's
// lock open (or its descriptors cannot be listed). A program of ours that
// does not, such as the server of another configuration directory whose pid
// the record happens to name, is nothing to this seat.
ProcessIdentity seat_identity(pid_t pid, const Seat& seat) {
  const ProcessIdentity identity = process_identity(pid, seat.proc_root);
  if (identity == ProcessIdentity::Ours && seat_open_by(pid, seat) == SeatOpen::No) return ProcessIdentity::Foreign;
  return identity;
}

// Nothing takes connections there any more. A connect that times out finds
// a server that is still there but no longer accepting.
bool endpoint_released(const fs::path& pane_socket, milliseconds connect_wait) {
  base::Result<base::UniqueFd> connection = transport::imp_unix::connect_at(pane_socket, connect_wait);
  return !connection && connection.error().kind() != base::ErrorKind::TimedOut;
}

bool endpoint_exists(const Seat& seat) {
  struct stat info {};
  return seat.pane_socket && ::lstat(seat.pane_socket->c_str(), &info) == 0;
}

// A live server's endpoint is never removed: only one whose seat is free,
// and only a socket or file of ours.
void remove_endpoint_if_unheld(const Seat& seat) {
  if (!endpoint_exists(seat)) return;
  (void)while_seat_free(seat, [&] {
    if (auto removed = base::remove_own_file(*seat.pane_socket, true); !removed) {
      base::log::warn(TARGET, "{}", removed.error().to_string());
    }
  });
}

}  // namespace

Seat Seat::from_environment() {
  Seat seat;
  seat.config_dir = core::config::config_dir();
  if (seat.config_dir) seat.pane_socket = transport::imp_unix::socket_path_for(*seat.config_dir);
  return seat;
}

bool process_alive(pid_t pid, const fs::path& proc_root) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  std::optional<std::string> stat = read_small_file(proc_entry(proc_root, pid, "stat"));
  if (!stat) return false;
  // The command name in parentheses may hold anything, the state follows
  // the last closing parenthesis.
  const std::size_t paren = stat->rfind(')');
  if (paren == std::string::npos) return true;
  const std::size_t state = stat->find_first_not_of(" \t\n\r\f\v", paren + 1);
  return state == std::string::npos || ((*stat)[state] != 'Z' && (*stat)[state] != 'X');
}

bool exe_names_equal(std::string_view a, std::string_view b) {
  auto stem = [](std::string_view name) {
    if (name.size() >= 4) {
      std::string_view suffix = name.substr(name.size() - 4);
      bool is_exe = suffix[0] == '.';
      for (std::size_t i = 1; i < 4 && is_exe; ++i) {
        is_exe = (suffix[i] | 0x20) == ".exe"[i];
      }
      if (is_exe) name.remove_suffix(4);
    }
    return name;
  };
  return stem(a) == stem(b);
}

ProcessIdentity process_identity(pid_t pid, const fs::path& proc_root) {
  if (pid <= 0) return ProcessIdentity::Unknown;
  std::optional<std::string> name;
  if (std::optional<std::string> link = read_link(proc_entry(proc_root, pid, "exe"))) name = exe_name_from_link(*link);
  if (!name) {
    std::optional<std::string> comm = read_small_file(proc_entry(proc_root, pid, "comm"));
    if (!comm) return ProcessIdentity::Unknown;
    std::string_view trimmed = base::unicode::trim(*comm);
    if (trimmed.empty()) return ProcessIdentity::Unknown;
    name = std::string(trimmed);
  }
  if (std::optional<std::string> own = own_exe_name(); own && exe_names_equal(*own, *name)) {
    return ProcessIdentity::Ours;
  }
  for (std::string_view ours : {"orvane-app", "orvane-server", "orvane"}) {
    if (exe_names_equal(*name, ours)) return ProcessIdentity::Ours;
  }
  return ProcessIdentity::Foreign;
}

std::optional<singleton::Holder> seat_holder(const Seat& seat) {
  if (!seat.config_dir) return std::nullopt;
  std::optional<singleton::Holder> held = singleton::holder(*seat.config_dir);
  if (held && held->pid && !alive_u32(*held->pid, seat.proc_root)) held->pid.reset();
  return held;
}

std::string seat_holder_note(const Seat& seat) {
  std::optional<std::uint32_t> holder = recorded_holder(seat);
  if (!holder) return {};
  const std::uint32_t pid = *holder;
  if (!alive_u32(pid, seat.proc_root)) {
    return fmt::format(
        "; the server seat is still held, but its recorded pid {} is no longer alive — find the holder of "
        "daemon.lock before killing anything",
        pid);
  }
  switch (seat_identity(static_cast<pid_t>(pid), seat)) {
    case ProcessIdentity::Ours:
      return fmt::format("; the server seat is still held by pid {}, which could not be reaped — `kill {}` and retry",
                         pid, pid);
    case ProcessIdentity::Foreign:
      return fmt::format(
          "; the server seat is still held, but its recorded pid {} now names an unrelated process — find the "
          "holder of daemon.lock before killing anything",
          pid);
    case ProcessIdentity::Unknown: break;
  }
  return fmt::format(
      "; the server seat is still held by pid {}, whose executable can no longer be read — likely a stranded "
      "server; check it with `ps -p {}` before killing it",
      pid, pid);
}

std::string seat_holder_note() { return seat_holder_note(Seat::from_environment()); }

std::optional<std::uint32_t> reap_recorded_daemon(std::optional<std::uint32_t> pid, const Seat& seat) {
  if (!seat.config_dir) return std::nullopt;
  const std::optional<std::uint32_t> holder = recorded_holder(seat);
  if (!pid) pid = holder ? holder : pidfile::read(*seat.config_dir);
  if (!pid) return std::nullopt;
  const auto stale = [&] {
    clear_records(seat);
    return std::nullopt;
  };
  // Only the seat proves a process to be the server: with the seat free no
  // process is, so what is recorded is stale.
  if (!holder) return stale();
  // Held by another process, whose records these are.
  if (*holder != *pid) return std::nullopt;
  const std::optional<pid_t> target = single_other_pid(*pid);
  if (!target || !process_alive(*target, seat.proc_root)) return stale();

  switch (process_identity(*target, seat.proc_root)) {
    case ProcessIdentity::Foreign: return stale();
    case ProcessIdentity::Unknown:
      base::log::warn(TARGET,
                      "recorded daemon pid {} is alive but its executable cannot be identified; keeping its record "
                      "and leaving it alone",
                      *pid);
      return std::nullopt;
    case ProcessIdentity::Ours: break;
  }

  int pin_error = 0;
  std::optional<Pinned> pinned = Pinned::pin(*target, pin_error);
  if (!pinned) {
    if (pin_error == ESRCH) clear_records(seat);
    return std::nullopt;
  }
  // Checked again now that the number is pinned; the process is the one
  // checked only if it had not ended by the time the checks were done.
  const bool still_the_server = recorded_holder(seat) == pid && seat_identity(*target, seat) == ProcessIdentity::Ours;
  if (pinned->ended()) return stale();
  if (!still_the_server) return std::nullopt;

  const Limits& limits = seat.limits;
  base::log::warn(TARGET, "reaping unreachable daemon (pid {}); its sessions will be hung up", *pid);
  pinned->signal(SIGTERM);
  if (!wait_until([&] { return pinned->ended(); }, limits.term_wait, limits.step)) {
    pinned->signal(SIGKILL);
    if (!wait_until([&] { return pinned->ended(); }, limits.kill_wait, limits.step)) {
      base::log::error(TARGET, "daemon pid {} survived SIGKILL; leaving it behind", *pid);
      return std::nullopt;
    }
  }
  clear_records(seat);
  return pid;
}

std::optional<std::uint32_t> reap_recorded_daemon(std::optional<std::uint32_t> pid) {
  return reap_recorded_daemon(pid, Seat::from_environment());
}

bool endpoint_refuses(const Seat& seat) {
  if (!seat.pane_socket) return false;
  base::Result<base::UniqueFd> connection =
      transport::imp_unix::connect_at(*seat.pane_socket, seat.limits.connect_wait);
  if (connection) return false;
  const int code = connection.error().os_code();
  return code == ECONNREFUSED || code == ENOENT;
}

std::optional<std::uint32_t> reap_stranded(const Seat& seat) {
  DAEMON_GENERATION.fetch_add(1);
  // One look decides; whatever takes the seat afterwards is another start's
  // server, and is not this check's to end.
  const std::optional<singleton::Holder> seen = seat_holder(seat);
  if (seat.after_look) seat.after_look();
  std::optional<std::uint32_t> ended;
  if (!seen) {
    // Only records that name a server are cleared: clearing takes the seat's
    // lock for a moment, and a server starting then would find it held.
    if (seat.config_dir && pidfile::read(*seat.config_dir)) clear_records(seat);
  } else if (!seen->pid) {
    // Locked with no live pid written yet: a server starting, not a stranded one.
    return std::nullopt;
  } else {
    // A server that takes the connection is there, however long it then
    // takes to answer; only an endpoint that stays gone or refusing for the
    // whole window, as a starting server's would not, makes it stranded.
    if (seat.pane_socket &&
        wait_until([&] { return !endpoint_refuses(seat); }, seat.limits.probe_window, seat.limits.step)) {
      return std::nullopt;
    }
    ended = reap_recorded_daemon(seen->pid, seat);
  }
  remove_endpoint_if_unheld(seat);
  return ended;
}

std::optional<std::uint32_t> reap_stranded() { return reap_stranded(Seat::from_environment()); }

void stop(const Seat& seat) {
  DAEMON_GENERATION.fetch_add(1);
  const Limits& limits = seat.limits;
  // The holder first: a pid the locked seat names outweighs a pid file.
  std::optional<std::uint32_t> recorded = recorded_holder(seat);
  if (!recorded && seat.config_dir) recorded = pidfile::read(*seat.config_dir);
  std::optional<std::uint32_t> usable;
  if (recorded && *recorded >= SMALLEST_STOP_PID && single_other_pid(*recorded)) usable = recorded;

  if (seat.pane_socket) {
    if (auto connection = transport::imp_unix::connect_at(*seat.pane_socket, limits.connect_wait)) {
      const bool asked = static_cast<bool>(ClientMsg{ClientMsg::Shutdown{}}.encode(connection->get()));
      if (asked) {
        (void)wait_until([&] { return endpoint_released(*seat.pane_socket, limits.connect_wait); }, limits.release_wait,
                         limits.step);
      }
      connection->reset();
      if (asked && usable) {
        const auto pid = static_cast<pid_t>(*usable);
        const auto deadline = Clock::now() + limits.exit_wait;
        if (!wait_until([&] { return !process_alive(pid, seat.proc_root); }, limits.exit_wait, limits.step)) {
          base::log::warn(TARGET, "daemon pid {} released its endpoint but has not exited yet", *usable);
        } else {
          // The first thread shows as ended while the others still hold the
          // process's files, the seat's lock among them, for a moment more.
          const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
          (void)wait_until([&] { return recorded_holder(seat) != usable; }, std::max(left, milliseconds(0)),
                           limits.step);
        }
      }
    }
  }
  reap_recorded_daemon(usable, seat);
  remove_endpoint_if_unheld(seat);
}

void stop() { stop(Seat::from_environment()); }

}  // namespace orvane_core::daemon::spawn
