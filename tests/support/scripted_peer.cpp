/*
 * Test doubles for the far end of a connection: a script run on its own thread against one end of
 * a socket pair, a Unix-socket listener that hands each accepted client to one script in turn, and
 * a listener whose backlog is kept full. Each failure while setting up a socket aborts the
 * process, since the test cannot go on without it. read_exactly and write_bytes retry after EINTR
 * and otherwise stop quietly at end of stream or on an error.
 */
#include "support/scripted_peer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "orvane_core/base/file_io.h"

namespace orvane_core::testing {

ScriptedPeer::ScriptedPeer(PeerScript script) {
  base::Result<base::FdPair> pair = base::make_socket_pair();
  if (!pair) std::abort();
  ours_ = std::move(pair->first);
  // The far end and the script move into the thread, so the far end closes when the script
  // returns; our end stays here until take() hands it over.
  thread_ =
      std::thread([theirs = std::move(pair->second), script = std::move(script)]() mutable { script(theirs.get()); });
}

ScriptedPeer::~ScriptedPeer() { join(); }

void ScriptedPeer::join() {
  if (thread_.joinable()) thread_.join();
}

namespace {

sockaddr_un unix_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path of sizeof sun_path bytes or more is refused, so the zeroed address always keeps at
  // least one NUL after the copied bytes.
  if (path.native().size() >= sizeof address.sun_path) std::abort();
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

// A Unix stream socket listening at `path` with `backlog`; a test that
// cannot have one cannot go on.
base::UniqueFd listening_at(const std::filesystem::path& path, int backlog) {
  base::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = unix_address(path);
  if (!listener) std::abort();
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::abort();
  if (::listen(listener.get(), backlog) != 0) std::abort();
  return listener;
}

}  // namespace

ScriptedListener::ScriptedListener(std::filesystem::path path, PeerScript script, int connections)
    : path_(std::move(path)) {
  listener_ = listening_at(path_, 16);
  // The thread stops early when accept fails; join, and so the destructor, waits until
  // `connections` clients have been served or that happens.
  thread_ = std::thread([this, script = std::move(script), connections] {
    for (int i = 0; i < connections; ++i) {
      base::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) return;
      script(client.get());
    }
  });
}

ScriptedListener::~ScriptedListener() {
  join();
  ::unlink(path_.c_str());
}

void ScriptedListener::join() {
  if (thread_.joinable()) thread_.join();
}

FullListener::FullListener(std::filesystem::path path) : path_(std::move(path)) {
  // Backlog 0 with nothing ever accepting: the loop below queues connects until the kernel refuses
  // one, and more than 100 queued means the backlog never filled.
  listener_ = listening_at(path_, 0);
  const sockaddr_un address = unix_address(path_);
  // Non-blocking connects fill the backlog and fail once it is full.
  for (;;) {
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
    queued_.push_back(std::move(fd));
    if (queued_.size() > 100) std::abort();
  }
}

FullListener::~FullListener() { ::unlink(path_.c_str()); }

std::string read_exactly(int fd, std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out.data() + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return out;
}

std::string read_to_end(int fd) {
  std::string out;
  (void)base::read_all(fd, out);
  return out;
}

void write_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace orvane_core::testing
