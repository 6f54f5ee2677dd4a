/*
 * Runs each pane as a child process on a pseudo-terminal. PaneTable::spawn forks the child and
 * registers its Pane; run then starts a detached thread in which Pane::pump reads the terminal.
 * pump keeps a capped history in stretches, one per size, and writes Output frames to each
 * watcher; when the child ends it reaps it and sends Exited. watch and watch_from_start send the
 * history under the same lock_ that pump appends under, so a new watcher neither misses nor
 * repeats output. The table's own lock_ guards only its id map.
 */
#include "panes.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "faults.h"
#include "orvane_core/base/file_io.h"
#include "orvane_core/daemon/daemon_msg.h"

extern char** environ;

namespace standin {

namespace base = orvane_core::base;
using protocol::DaemonMsg;

namespace {

// Replayed history is capped; older output is dropped from the front.
constexpr std::size_t HISTORY_LIMIT = 1 << 20;
constexpr std::size_t SNAPSHOT_CHUNK = 64 * 1024;

winsize to_winsize(protocol::WinSize size) {
  winsize ws{};
  // Zero columns or rows fall back to 80x24; pixel sizes are cells times cell size, so 80 columns
  // of 9 px give 720.
  ws.ws_col = size.cols ? size.cols : 80;
  ws.ws_row = size.rows ? size.rows : 24;
  ws.ws_xpixel = static_cast<unsigned short>(ws.ws_col * size.cell_w);
  ws.ws_ypixel = static_cast<unsigned short>(ws.ws_row * size.cell_h);
  return ws;
}

// PATH is searched here, before the fork: the child may only exec.
std::string resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The <= also tries the empty entry after a trailing colon: PATH "/usr/bin:" checks
  // "/usr/bin/sh", then "/sh".
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // A name found nowhere is returned as it is, and spawn's access check then refuses it.
  return program;
}

std::string message_frame(const DaemonMsg& message) { return frame_bytes(message); }

}  // namespace

protocol::PaneInfo Pane::info() const {
  std::lock_guard guard(lock_);
  return protocol::PaneInfo{id_, cwd_, title_, std::nullopt, alive_, owner_};
}

void Pane::send_to_watchers(const std::string& frame) {
  for (auto it = watchers_.begin(); it != watchers_.end();) {
    // Called with lock_ held; a watcher whose write fails is dropped.
    if (!base::write_all(*it, frame)) {
      // The connection's own thread still owns the descriptor; it only stops
      // getting output.
      ::shutdown(*it, SHUT_RDWR);
      it = watchers_.erase(it);
    } else {
      ++it;
    }
  }
}

void Pane::watch(int fd, const std::string& first, bool replay) {
  std::lock_guard guard(lock_);
  std::string frames = first;
  if (replay) {
    // With no history, a replay still opens with a Size frame, so the observer learns the size.
    if (history_.empty()) frames += message_frame(DaemonMsg{DaemonMsg::Size{size_}});
    for (const Stretch& stretch : history_) {
      frames += message_frame(DaemonMsg{DaemonMsg::Size{stretch.size}});
      // Bytes go out in 64 KiB Snapshot frames: 150,000 bytes give frames of 65,536, 65,536 and
      // 18,928.
      for (std::size_t at = 0; at < stretch.bytes.size(); at += SNAPSHOT_CHUNK) {
        std::string piece = stretch.bytes.substr(at, SNAPSHOT_CHUNK);
        frames += message_frame(DaemonMsg{DaemonMsg::Snapshot{{piece.begin(), piece.end()}}});
      }
    }
  }
  // A dead pane ends the frames with Exited and gets no watcher.
  if (!alive_) frames += message_frame(DaemonMsg{DaemonMsg::Exited{exit_code_}});
  // If the write fails, the descriptor is not registered.
  if (!frames.empty() && !base::write_all(fd, frames)) return;
  if (alive_) watchers_.push_back(fd);
}

void Pane::watch_from_start(int fd, const std::string& first) {
  std::lock_guard guard(lock_);
  std::string frames = first;
  for (const Stretch& stretch : history_) {
    // Size changes are not sent here; the stretches go out as plain Output.
    if (stretch.bytes.empty()) continue;
    frames += message_frame(DaemonMsg{DaemonMsg::Output{{stretch.bytes.begin(), stretch.bytes.end()}}});
  }
  if (!alive_) frames += message_frame(DaemonMsg{DaemonMsg::Exited{exit_code_}});
  if (!frames.empty() && !base::write_all(fd, frames)) return;
  if (alive_) watchers_.push_back(fd);
}

void Pane::unwatch(int fd) {
  std::lock_guard guard(lock_);
  watchers_.erase(std::remove(watchers_.begin(), watchers_.end(), fd), watchers_.end());
}

bool Pane::input(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard guard(lock_);
  if (!alive_) return false;
  return static_cast<bool>(
      base::write_all(master_.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

void Pane::resize(protocol::WinSize size) {
  std::lock_guard guard(lock_);
  size_ = size;
  // Output from here on belongs to the new size.
  if (!history_.empty() && history_.back().bytes.empty()) {
    history_.back().size = size;
  } else {
    history_.push_back(Stretch{size, {}});
  }
  winsize ws = to_winsize(size);
  (void)::ioctl(master_.get(), TIOCSWINSZ, &ws);
}

// Only signals; pump sees the terminal close and reports the end. A negative pid signals the
// process group whose id is pid_.
void Pane::kill() {
  std::lock_guard guard(lock_);
  if (alive_ && pid_ > 0) {
    (void)::kill(-pid_, SIGHUP);
    (void)::kill(-pid_, SIGKILL);
    // A child that has not yet made its own session has no group of that
    // number; the signal to the group then reaches nobody.
    (void)::kill(pid_, SIGKILL);
  }
}

std::optional<std::int32_t> Pane::pump(std::optional<std::int32_t> exit_override) {
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(master_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once every holder of the terminal has gone
    std::lock_guard guard(lock_);
    if (history_.empty()) history_.push_back(Stretch{size_, {}});
    history_.back().bytes.append(buffer, static_cast<std::size_t>(n));
    history_bytes_ += static_cast<std::size_t>(n);
    // With 1,048,600 bytes held, 24 are cut from the front of the oldest stretch. An emptied
    // oldest stretch is removed unless it is the only one.
    while (history_bytes_ > HISTORY_LIMIT) {
      std::string& oldest = history_.front().bytes;
      const std::size_t drop = std::min(oldest.size(), history_bytes_ - HISTORY_LIMIT);
      oldest.erase(0, drop);
      history_bytes_ -= drop;
      if (oldest.empty() && history_.size() > 1) history_.erase(history_.begin());
    }
    // Sent under lock_, so a watcher joining in watch cannot slip in between the history and this
    // frame.
    send_to_watchers(message_frame(DaemonMsg{DaemonMsg::Output{{buffer, buffer + n}}}));
  }
  // Waited for without reaping, so the pid cannot be reused while kill() may
  // still signal it; it is reaped under the lock that kill() takes.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::lock_guard guard(lock_);
  int status = 0;
  (void)::waitpid(pid_, &status, 0);
  std::optional<std::int32_t> code;
  // A death by signal leaves the code empty; an exit override replaces any code.
  if (WIFEXITED(status)) code = WEXITSTATUS(status);
  if (exit_override) code = exit_override;
  alive_ = false;
  exit_code_ = code;
  send_to_watchers(message_frame(DaemonMsg{DaemonMsg::Exited{code}}));
  // Any later watch sees alive_ false and gets Exited straight away.
  watchers_.clear();
  return code;
}

base::Result<std::shared_ptr<Pane>> PaneTable::spawn(const SpawnRequest& request,
                                                     std::optional<std::int32_t> exit_override) {
  std::string program;
  std::vector<std::string> args;
  // A given shell runs with its args; otherwise $SHELL or /bin/sh runs without arguments.
  if (request.shell) {
    program = request.shell->program;
    args = request.shell->args;
  } else {
    const char* shell = std::getenv("SHELL");
    program = shell && *shell ? shell : "/bin/sh";
  }
  std::string path = resolve(program);
  // Checked before forking, so a missing program fails the request instead of producing a child
  // that exits 127.
  if (::access(path.c_str(), X_OK) != 0) return base::fail(base::ErrorKind::NotFound, "cannot run " + program);
  // A path the system cannot look at (one too long, say) is no directory to start in either.
  std::error_code unusable;
  if (request.cwd && !std::filesystem::is_directory(*request.cwd, unusable)) {
    return base::fail(base::ErrorKind::NotFound, "no such directory: " + request.cwd->string());
  }

  auto pane = std::make_shared<Pane>();
  {
    std::lock_guard guard(lock_);
    pane->id_ = next_id_++;
  }
  pane->cwd_ = request.cwd;
  // The title is the program's last component: "/bin/bash" gives "bash".
  pane->title_ = std::filesystem::path(program).filename().string();
  pane->owner_ = request.owner;
  pane->size_ = request.size;
  pane->exit_override_ = exit_override;

  // Everything the child needs is built before the fork.
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    // TERM and orvane_PANE are dropped here and set again below, so each appears once.
    if (entry.starts_with("TERM=") || entry.starts_with("orvane_PANE=")) continue;
    env_text.emplace_back(entry);
  }
  env_text.push_back("TERM=xterm-256color");
  env_text.push_back("orvane_PANE=" + std::to_string(pane->id_));
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string cwd = request.cwd ? request.cwd->string() : std::string();
  winsize ws = to_winsize(request.size);

  // No other pane's child may inherit this master before it is close-on-exec.
  std::unique_lock forking(fork_lock_);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return base::fail_last_os();
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored dispositions and the blocked mask survive exec, so they are reset to give the
    // program defaults.
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) signal(sig, SIG_DFL);
    // A chdir or exec failure exits 127, which pump reports unless an override replaces it.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(127);
    ::execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  (void)::fcntl(master, F_SETFD, FD_CLOEXEC);
  forking.unlock();
  pane->pid_ = pid;
  pane->master_.reset(master);
  {
    std::lock_guard guard(lock_);
    panes_[pane->id_] = pane;
  }
  run(pane);
  return pane;
}

void PaneTable::run(const std::shared_ptr<Pane>& pane) {
  // The thread holds its own shared_ptr, keeping the Pane alive after it leaves the table; on_exit
  // is copied now, so a later change is not seen.
  std::thread([pane, on_exit = on_exit] {
    auto code = pane->pump(pane->exit_override_);
    if (on_exit) on_exit(pane->id(), code);
  }).detach();
}

std::shared_ptr<Pane> PaneTable::find(std::uint64_t id) const {
  std::lock_guard guard(lock_);
  auto it = panes_.find(id);
  return it == panes_.end() ? nullptr : it->second;
}

std::vector<protocol::PaneInfo> PaneTable::list() const {
  std::vector<std::shared_ptr<Pane>> panes;
  {
    std::lock_guard guard(lock_);
    for (const auto& [id, pane] : panes_) panes.push_back(pane);
  }
  std::vector<protocol::PaneInfo> out;
  for (const auto& pane : panes) out.push_back(pane->info());
  return out;
}

// A pane that ended by itself stays in the map, listed as not alive, until it is killed by id;
// killing removes it first, so find and list stop seeing it.
bool PaneTable::kill(std::uint64_t id) {
  std::shared_ptr<Pane> pane;
  {
    std::lock_guard guard(lock_);
    auto it = panes_.find(id);
    if (it == panes_.end()) return false;
    pane = it->second;
    panes_.erase(it);
  }
  pane->kill();
  return true;
}

void PaneTable::kill_all() {
  std::lock_guard guard(lock_);
  // Signals each pane but keeps the entries; their pumps report the ends.
  for (const auto& [id, pane] : panes_) pane->kill();
}

}  // namespace standin
