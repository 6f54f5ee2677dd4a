/*
 * Works out where a configuration directory's daemon socket lives and connects to it as a client.
 * The socket sits in the configuration directory itself while that path fits the address limit;
 * otherwise a name hashed from the directory is placed in the runtime directory or the temp
 * directory. connect_at bounds a blocking connect with the send time-out, refuses a server run by
 * another user and asks for larger buffers. The variants without a directory argument read the
 * environment on each call.
 */
#include "orvane_core/daemon/transport/pane_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "orvane_core/base/fnv.h"
#include "orvane_core/base/path.h"
#include "orvane_core/core/config_dir.h"
#include "orvane_core/daemon/router.h"

namespace orvane_core::daemon::transport::imp_unix {
namespace fs = std::filesystem;
namespace {

using base::ErrorKind;

constexpr const char* SOCKET_NAME = "daemon.sock";

bool fits(const fs::path& path) { return path.native().size() <= SOCKET_PATH_LIMIT; }

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

SocketDirs SocketDirs::from_env() { return {env_value("XDG_RUNTIME_DIR"), env_value("TMPDIR")}; }

// An unset or empty TMPDIR both fall back to /tmp.
fs::path SocketDirs::temp_dir() const { return tmpdir && !tmpdir->empty() ? fs::path(*tmpdir) : fs::path("/tmp"); }

// The same directory text always gives the same name, so every process that resolves the path
// agrees: "orvane-", sixteen hex digits of the 64-bit FNV-1a hash, then the suffix.
std::string hashed_socket_name(const fs::path& config_dir, std::string_view suffix) {
  return fmt::format("orvane-{:016x}{}", base::fnv1a_64(config_dir.native()), suffix);
}

// An empty runtime directory counts as unset. If the preferred path is too long the temp directory
// is tried, and if neither fits the preferred path is returned anyway, for the caller to fail on.
fs::path relocated_socket_path(const std::string& hashed_name, const std::optional<std::string>& runtime_dir,
                               const fs::path& temp_dir) {
  fs::path base = runtime_dir && !runtime_dir->empty() ? fs::path(*runtime_dir) : temp_dir;
  fs::path preferred = base / hashed_name;
  if (fits(preferred)) return preferred;
  fs::path in_temp = temp_dir / hashed_name;
  if (fits(in_temp)) return in_temp;
  return preferred;
}

// Only a configuration directory too long for the address moves the socket elsewhere.
fs::path socket_path_for(const fs::path& config_dir, const SocketDirs& dirs) {
  fs::path direct = config_dir / SOCKET_NAME;
  if (fits(direct)) return direct;
  return relocated_socket_path(hashed_socket_name(config_dir, ".sock"), dirs.xdg_runtime_dir, dirs.temp_dir());
}

fs::path socket_path_for(const fs::path& config_dir) { return socket_path_for(config_dir, SocketDirs::from_env()); }

// Empty when no configuration directory can be found.
std::optional<fs::path> socket_path() {
  std::optional<fs::path> dir = core::config::config_dir();
  if (!dir) return std::nullopt;
  return socket_path_for(*dir);
}

// A socket whose server runs under another uid is refused with PermissionDenied, even though the
// connection itself succeeded.
base::Status check_peer_owner(uid_t peer_uid, uid_t our_uid, const fs::path& path) {
  if (peer_uid == our_uid) return {};
  return base::fail(ErrorKind::PermissionDenied,
                    fmt::format("refusing the daemon socket at {}: it belongs to user {}, not to us",
                                base::display_path(path), peer_uid));
}

namespace {

// The limit is split into seconds and microseconds: 1500 ms gives 1 s and 500000 µs. A zero
// timeval means no time-out at all. A failing setsockopt is ignored.
void set_timeout(int fd, int option, std::chrono::milliseconds limit) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  timeval timeout{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
  (void)::setsockopt(fd, SOL_SOCKET, option, &timeout, sizeof timeout);
}

}  // namespace

void set_receive_timeout(int fd, std::chrono::milliseconds limit) { set_timeout(fd, SO_RCVTIMEO, limit); }

base::Result<base::UniqueFd> connect_at(const fs::path& path, std::chrono::milliseconds time_limit) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& bytes = path.native();
  // Cutting the path short would connect somewhere else, so it is refused.
  if (bytes.size() >= sizeof address.sun_path) {
    return base::fail(ErrorKind::InvalidInput,
                      fmt::format("the socket path {} is too long for a Unix socket address ({} bytes, at most {})",
                                  base::display_path(path), bytes.size(), sizeof address.sun_path - 1));
  }
  std::memcpy(address.sun_path, bytes.data(), bytes.size());

  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return base::fail_last_os();
  // The length covers the header, the path and its terminating NUL, which the zeroed address
  // already holds after the copy.
  auto address_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + bytes.size() + 1);
  // A Unix socket's connect waits for room in the backlog as long as the send
  // time-out allows, then fails with EAGAIN. (A non-blocking connect cannot be
  // waited for instead: it fails with EAGAIN at once, and poll reports the
  // unconnected socket writable straight away.)
  const bool bounded = time_limit > std::chrono::milliseconds::zero();
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  for (;;) {
    if (bounded) {
      // The time left is rounded up and kept at 1 ms or more, because a zero send time-out would
      // mean waiting without end.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      set_timeout(fd.get(), SO_SNDTIMEO, std::max(left, std::chrono::milliseconds(1)));
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), address_len) == 0) break;
    const int error = errno;
    // Interrupted while it waited for room: nothing was set up, so it starts over.
    if (error == EINTR && (!bounded || std::chrono::steady_clock::now() < deadline)) continue;
    // Past the deadline an EINTR is reported as a time-out, like EAGAIN; any other error comes
    // back as the OS error.
    if (bounded && (error == EAGAIN || error == EINTR)) {
      return base::fail(ErrorKind::TimedOut, fmt::format("the server at {} did not take the connection within {}",
                                                         base::display_path(path), router::duration_text(time_limit)));
    }
    return base::fail_os(error);
  }
  // Cleared again so later writes on the connection block without a time-out.
  if (bounded) set_timeout(fd.get(), SO_SNDTIMEO, std::chrono::milliseconds::zero());

  ucred peer{};
  socklen_t peer_len = sizeof peer;
  // The credentials are those of the server end of the socket.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peer_len) != 0) return base::fail_last_os();
  ORVANE_TRY(check_peer_owner(peer.uid, ::geteuid(), path));

  // The system's own sizes still work, so a refusal here is not an error.
  int size = SOCKET_BUFFER_SIZE;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  return fd;
}

base::Result<base::UniqueFd> connect(std::chrono::milliseconds time_limit) {
  std::optional<fs::path> path = socket_path();
  // Reported as Other, since there is no OS error to give.
  if (!path) return base::fail(ErrorKind::Other, "could not resolve daemon socket path (no config dir)");
  return connect_at(*path, time_limit);
}

bool endpoint_exists() {
  std::optional<fs::path> path = socket_path();
  struct stat info {};
  // stat follows links, so a link to a missing target counts as no endpoint.
  return path && ::stat(path->c_str(), &info) == 0;
}

void remove_stale_endpoint() {
  // Whatever is at the path is unlinked; a missing file or a failed unlink is ignored.
  if (std::optional<fs::path> path = socket_path()) (void)::unlink(path->c_str());
}

}  // namespace orvane_core::daemon::transport::imp_unix
