/*
 * Binds Unix stream sockets and runs a poll loop over a wake descriptor and every endpoint's
 * listener, handing each accepted connection to its endpoint's serve function on a detached
 * thread. A process-wide Activity counts the open connections and stamps the time the last one
 * closed, so run can return after the idle limit. stop sets the flag and wakes the poll.
 */
#include "listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>

namespace standin {

namespace base = orvane_core::base;
using Clock = std::chrono::steady_clock;

namespace {

// Connections open now and when the last one closed, for the idle limit.
struct Activity {
  std::atomic<int> open{0};
  // Set to the time of the first call to activity(), so idle time counts from the first run.
  std::atomic<Clock::rep> last{Clock::now().time_since_epoch().count()};
};

Activity& activity() {
  static Activity a;
  return a;
}

}  // namespace

base::Result<base::UniqueFd> listen_at(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Room must remain for the terminating NUL, which the zeroed address supplies after the memcpy.
  if (path.native().size() >= sizeof address.sun_path) {
    return base::fail(base::ErrorKind::InvalidInput, "socket path too long: " + path.string());
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return base::fail_last_os();
  (void)::unlink(path.c_str());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return base::fail_last_os();
  if (::listen(fd.get(), 64) != 0) return base::fail_last_os();
  return fd;
}

base::Result<std::unique_ptr<AcceptLoop>> AcceptLoop::create() {
  auto wake = base::WakeFd::create();
  if (!wake) return base::fail(std::move(wake).error());
  return std::unique_ptr<AcceptLoop>(new AcceptLoop(std::move(*wake)));
}

void AcceptLoop::stop() {
  stopping_ = true;
  wake_.wake();
}

void AcceptLoop::run(std::optional<std::chrono::milliseconds> idle_exit) {
  Activity& act = activity();
  while (!stopping_) {
    std::vector<pollfd> fds;
    fds.push_back({wake_.fd(), POLLIN, 0});
    for (const Endpoint& e : endpoints_) fds.push_back({e.listener.get(), POLLIN, 0});
    // With an idle limit, poll wakes every 200 ms so that the idle check runs even when nothing
    // happens.
    int timeout = idle_exit ? 200 : -1;
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR) return;
    // Idle time counts only while no connection is open, e.g. with the last close at t and a 5 s
    // limit, run returns at the first wake after t + 5 s.
    if (idle_exit && act.open == 0) {
      auto idle = Clock::now() - Clock::time_point(Clock::duration(act.last.load()));
      if (idle >= *idle_exit) return;
    }
    if (n <= 0) continue;
    // Drained so the wake does not keep poll returning; stopping_ is checked again at the top of
    // the loop.
    if (fds[0].revents) wake_.drain();
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      base::UniqueFd connection(::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) continue;
      int size = 262144;
      (void)::setsockopt(connection.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      (void)::setsockopt(connection.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      ++act.open;
      // Connections live as long as their client keeps them; the process ends
      // without waiting for them.
      std::thread([serve = endpoints_[i - 1].serve, connection = std::move(connection), &act]() mutable {
        serve(std::move(connection));
        // The time is stamped before the count drops, so the idle check never sees zero open
        // connections alongside an older stamp.
        act.last = Clock::now().time_since_epoch().count();
        --act.open;
      }).detach();
    }
  }
}

}  // namespace standin
