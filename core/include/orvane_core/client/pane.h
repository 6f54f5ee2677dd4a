#pragma once
// The pane client: every pane operation on a fresh connection to the pane
// endpoint (the local server, a socket path, or a route through the local
// server), one request and at most one reply. Spawn and observe keep their
// connection as a PaneSession that streams the pane's messages.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/base/fd.h"
#include "orvane_core/daemon/daemon_msg.h"
#include "orvane_core/daemon/pane_info.h"
#include "orvane_core/daemon/pane_types.h"
#include "orvane_core/daemon/procs.h"
#include "orvane_core/daemon/route_target.h"
#include "orvane_core/daemon/router.h"
#include "orvane_core/daemon/shell_spec.h"

namespace orvane_core::client::pane {

using daemon::protocol::DaemonMsg;
using daemon::protocol::DaemonVersion;
using daemon::protocol::PaneInfo;
using daemon::protocol::PaneProcs;
using daemon::protocol::ShellSpec;
using daemon::protocol::WinSize;

// How long spawn, observe and hand-off wait for the server, and how long
// list, procs, version and send-input wait for their reply: counted from the
// request, so a peer trickling bytes cannot stretch it.
inline constexpr std::chrono::milliseconds REPLY_LIMIT{15'000};
inline constexpr std::size_t RECV_CHUNK = 16384;
// What a failed connect to this machine's server says first, for pane and
// control connections alike.
inline constexpr const char* LOCAL_UNREACHABLE =
    "could not reach the orvane server on this machine — `orvane server start` brings one up";
inline constexpr std::size_t PROBE_CHUNK = 4096;

namespace detail {
// Leaves the bytes a resize adds uninitialised: each one is received into
// before it is read, and clearing them first would cost the receive path as
// much as the copy out of the socket.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
}  // namespace detail

// The reading half of a pane connection, with the bytes received but not yet
// returned as messages.
class PaneOutput {
 public:
  PaneOutput() = default;
  explicit PaneOutput(base::UniqueFd reader) : reader_(std::move(reader)) {}

  // The next message. Blocks until a whole frame is there, unless the holder
  // put a receive time-out on the reader (it then fails as the system says).
  base::Result<DaemonMsg> recv();

  // The next message, where each wait for more bytes gives up after `quiet`
  // of silence (would-block) and the whole call at `deadline` (timed out), so
  // a peer that trickles bytes cannot hold it longer.
  base::Result<DaemonMsg> recv_quiet(std::chrono::milliseconds quiet, std::chrono::steady_clock::time_point deadline);

  int reader() const { return reader_.get(); }
  // Received bytes not yet returned as messages.
  std::span<const std::uint8_t> buffered() const { return {buffer_.data() + start_, buffer_.size() - start_}; }

 private:
  friend class PaneSession;
  friend class PaneClient;
  // recv, waiting for each receive at most until the deadline (TimedOut).
  base::Result<DaemonMsg> recv_before(std::optional<daemon::router::Deadline> deadline);
  // One complete buffered frame, decoded; none while the frame is incomplete.
  std::optional<base::Result<DaemonMsg>> take_buffered();

  void receive_into_buffer(std::size_t chunk, ssize_t& received, int& error);

  // Bytes before `start_` have been returned already; they are dropped when
  // the buffer empties or the dead part grows large.
  std::vector<std::uint8_t, detail::UninitAllocator<std::uint8_t>> buffer_;
  std::size_t start_ = 0;
  base::UniqueFd reader_;
};

// An attached pane: its output and the writing half of its connection.
class PaneSession {
 public:
  PaneOutput output;

  std::uint64_t pane_id() const { return pane_id_; }
  int writer() const { return writer_.get(); }

  // Tells the server we leave (the pane keeps running), then closes.
  base::Status detach() &&;
  // Asks the server to end the pane, then closes.
  base::Status kill() &&;

  // Waits for the server's verdict on an observe request sent on `connection`:
  // silence or any first frame but an error counts as acceptance.
  static base::Result<PaneSession> checked(base::UniqueFd connection, std::string_view operation, std::uint64_t pane_id,
                                           std::chrono::milliseconds limit = REPLY_LIMIT);

 private:
  friend class PaneClient;
  PaneSession(PaneOutput out, std::uint64_t pane_id, base::UniqueFd writer)
      : output(std::move(out)), pane_id_(pane_id), writer_(std::move(writer)) {}

  std::uint64_t pane_id_ = 0;
  base::UniqueFd writer_;
};

class PaneClient {
 public:
  struct Local {};
  struct Socket {
    std::filesystem::path path;
  };
  struct Route {
    daemon::router::RouteTarget target;
  };
  using Endpoint = std::variant<Route, Local, Socket>;

  explicit PaneClient(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}
  static PaneClient local() { return PaneClient(Local{}); }

  // Shorter limits, for tests of what happens when they pass.
  PaneClient& with_reply_limit(std::chrono::milliseconds limit) {
    reply_limit_ = limit;
    return *this;
  }
  PaneClient& with_route_limit(std::chrono::milliseconds limit) {
    route_limit_ = limit;
    return *this;
  }

  const Endpoint& endpoint() const { return endpoint_; }

  // The connection for one operation (routed ones negotiated already).
  base::Result<base::UniqueFd> open() const;

  base::Result<std::vector<PaneInfo>> list() const;
  base::Result<PaneProcs> procs(std::uint64_t pane_id) const;
  base::Result<DaemonVersion> version() const;
  base::Status send_input(std::uint64_t pane_id, std::span<const std::uint8_t> bytes) const;
  // No reply is read: the result is the write's.
  base::Status kill(std::uint64_t pane_id) const;
  // Succeeds unless the server answers with a refusal or a wrong message:
  // a server handing over closes the connection or says nothing.
  base::Status hand_off(const std::filesystem::path& path) const;

  base::Result<PaneSession> spawn(std::optional<std::filesystem::path> cwd, WinSize size,
                                  std::optional<ShellSpec> shell, std::optional<std::string> owner,
                                  std::optional<std::string> workspace) const;
  base::Result<PaneSession> observe(std::uint64_t pane_id, WinSize size) const;

 private:
  Endpoint endpoint_;
  std::chrono::milliseconds reply_limit_ = REPLY_LIMIT;
  std::chrono::milliseconds route_limit_ = daemon::router::ROUTE_LIMIT;
};

}  // namespace orvane_core::client::pane
