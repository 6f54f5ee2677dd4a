// The directory watch of the local host: inotify, one thread per watch,
// changes collected for a fixed window and sent as one batch.

#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "orvane_core/base/fd.h"
#include "orvane_core/core/path_key.h"
#include "orvane_core/host/local.h"

namespace orvane_core::host::local {

namespace {

using base::ErrorKind;
using std::filesystem::path;
using Clock = std::chrono::steady_clock;

constexpr auto WINDOW = std::chrono::milliseconds(100);
// Reads, opens and closes after reading are left out: they change nothing.
constexpr std::uint32_t WATCH_MASK = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                     IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string canonical_or_given(const path& given) {
  char* resolved = ::realpath(given.c_str(), nullptr);
  if (!resolved) return given.native();
  std::string out(resolved);
  ::free(resolved);
  return out;
}

class LocalWatch final : public WatchHandle {
 public:
  LocalWatch(std::shared_ptr<BatchChannel> channel, std::shared_ptr<SharedGitignore> gitignore, base::UniqueFd inotify,
             base::WakeFd wake)
      : channel_(std::move(channel)),
        gitignore_(std::move(gitignore)),
        inotify_(std::move(inotify)),
        wake_(std::move(wake)) {}

  ~LocalWatch() override {
    // Batches already sent stay readable; the one being collected is lost.
    channel_->close();
    wake_.wake();
    if (thread_.joinable()) thread_.join();
  }

  base::Status start() {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return base::fail(ErrorKind::Other, fmt::format("watch thread: {}", e.code().message()));
    }
    // Named from here, so it carries its name from the moment watch returns.
    // The system keeps 15 bytes of a thread's name.
    const std::string name(WATCH_THREAD_NAME.substr(0, 15));
    ::pthread_setname_np(thread_.native_handle(), name.c_str());
    return {};
  }

  base::Status set_dirs(const std::vector<path>& dirs) override;

 private:
  struct Watched {
    std::string reported;  // the directory as inotify's events are read back
    int refs = 0;
  };
  // Shared with the watch thread under `state_mutex_`.
  struct State {
    // Given and canonical spelling of every watched directory, by key, to
    // the spelling given.
    std::map<std::string, path> spelling;
    // The watched directories as given, by key.
    std::map<std::string, path> dirs;
    // inotify has one descriptor per directory, whichever spelling named it.
    std::map<int, Watched> watches;
    std::map<std::string, int> descriptor_of;
  };

  void run();
  // One event's path in the given spelling, into the batch.
  void coalesce(const std::string& event_path, std::vector<path>& batch, std::set<std::string>& seen);
  void forget(const std::string& key);

  std::shared_ptr<BatchChannel> channel_;
  std::shared_ptr<SharedGitignore> gitignore_;
  base::UniqueFd inotify_;
  base::WakeFd wake_;
  // Serialises set_dirs; taken before `state_mutex_`.
  std::mutex inner_mutex_;
  std::mutex state_mutex_;
  State state_;
  std::thread thread_;
};

void LocalWatch::forget(const std::string& key) {
  auto found = state_.descriptor_of.find(key);
  if (found == state_.descriptor_of.end()) return;
  auto watch = state_.watches.find(found->second);
  if (watch != state_.watches.end() && --watch->second.refs <= 0) {
    ::inotify_rm_watch(inotify_.get(), found->second);
    state_.watches.erase(watch);
  }
  state_.descriptor_of.erase(found);
}

base::Status LocalWatch::set_dirs(const std::vector<path>& dirs) {
  for (const path& dir : dirs) {
    if (dir.native().find('\0') != std::string::npos) {
      return base::fail(ErrorKind::InvalidInput, "file name contained an unexpected NUL byte");
    }
  }
  std::map<std::string, path> wanted;
  for (const path& dir : dirs) wanted.emplace(core::path_key(dir.native()), dir);

  std::lock_guard inner(inner_mutex_);
  std::lock_guard lock(state_mutex_);
  for (auto it = state_.dirs.begin(); it != state_.dirs.end(); ++it) {
    if (!wanted.count(it->first)) forget(it->first);
  }
  state_.spelling.clear();
  for (const auto& [key, given] : wanted) {
    const std::string canonical = canonical_or_given(given);
    if (!state_.dirs.count(key)) {
      const int wd = ::inotify_add_watch(inotify_.get(), given.c_str(), WATCH_MASK);
      if (wd >= 0) {
        Watched& watched = state_.watches[wd];
        if (watched.refs++ == 0) watched.reported = canonical;
        state_.descriptor_of[key] = wd;
      }
    }
    state_.spelling[core::path_key(canonical)] = given;
    state_.spelling[key] = given;
  }
  state_.dirs = std::move(wanted);
  return {};
}

void LocalWatch::coalesce(const std::string& event_path, std::vector<path>& batch, std::set<std::string>& seen) {
  const std::string key = core::path_key(event_path);
  std::optional<path> result;
  const std::optional<std::string> parent = core::parent_key(key);
  auto given = parent ? state_.spelling.find(*parent) : state_.spelling.end();
  if (given != state_.spelling.end()) {
    const std::string_view name = core::key_name(key);
    result = name == "." || name == ".." ? given->second : given->second / std::string(name);
  } else if (auto self = state_.spelling.find(key); self != state_.spelling.end()) {
    result = self->second;
  }
  if (!result) return;
  if (seen.insert(core::path_key(result->native())).second) batch.push_back(std::move(*result));
}

void LocalWatch::run() {
  std::vector<path> batch;
  std::set<std::string> seen;
  // The end of the window of the batch being collected, while there is one.
  bool collecting = false;
  Clock::time_point deadline{};
  alignas(inotify_event) char buffer[16384];

  for (;;) {
    int timeout = -1;
    if (collecting) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    pollfd fds[2] = {{wake_.fd(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;

    if (ready > 0 && fds[1].revents != 0) {
      const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
      if (got < 0 && errno != EAGAIN && errno != EINTR) return;
      bool notified = false;
      bool overflowed = false;
      {
        std::lock_guard lock(state_mutex_);
        for (ssize_t at = 0; got > 0 && at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
          if (event->mask & IN_Q_OVERFLOW) {
            // Changes were lost: every watched directory may have changed.
            overflowed = notified = true;
            for (const auto& entry : state_.dirs) coalesce(entry.second.native(), batch, seen);
            continue;
          }
          auto watch = state_.watches.find(event->wd);
          if (event->mask & IN_IGNORED) {
            if (watch != state_.watches.end()) state_.watches.erase(watch);
            continue;
          }
          if (watch == state_.watches.end()) continue;
          notified = true;
          std::string event_path = watch->second.reported;
          if (event->len > 0 && event->name[0] != '\0') event_path = core::join_key(event_path, event->name);
          coalesce(event_path, batch, seen);
        }
      }
      if (overflowed) {
        std::lock_guard lock(gitignore_->mutex);
        gitignore_->chain.clear();
      }
      // The window is fixed from the first change; later ones do not stretch it.
      if (notified && !collecting) {
        collecting = true;
        deadline = Clock::now() + WINDOW;
      }
    }

    if (collecting && Clock::now() >= deadline) {
      collecting = false;
      if (batch.empty()) continue;
      for (const path& p : batch) {
        if (core::key_name(core::path_key(p.native())) == ".gitignore") {
          std::lock_guard lock(gitignore_->mutex);
          gitignore_->chain.clear();
          break;
        }
      }
      seen.clear();
      if (!channel_->send(std::exchange(batch, {}))) return;
    }
  }
}

}  // namespace

base::Result<std::pair<BatchReceiver, std::unique_ptr<WatchHandle>>> open_watch(
    std::shared_ptr<SharedGitignore> gitignore, const std::vector<path>& dirs) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return base::fail_last_os();
  base::UniqueFd inotify(fd);
  auto wake = base::WakeFd::create();
  if (!wake) return base::fail(std::move(wake).error());
  auto channel = std::make_shared<BatchChannel>();
  auto watch = std::make_unique<LocalWatch>(channel, std::move(gitignore), std::move(inotify), std::move(*wake));
  ORVANE_TRY(watch->set_dirs(dirs));
  ORVANE_TRY(watch->start());
  return std::pair<BatchReceiver, std::unique_ptr<WatchHandle>>(BatchReceiver(channel), std::move(watch));
}

}  // namespace orvane_core::host::local
