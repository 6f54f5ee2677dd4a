#pragma once
// The control connection as the command layer sees it: one multiplexed
// connection to a server, local or reached through a route, and the events
// it pushes.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "orvane_core/base/error.h"
#include "orvane_core/base/fd.h"
#include "orvane_core/daemon/control_connection.h"
#include "orvane_core/daemon/route_target.h"
#include "orvane_core/daemon/transport/pane_socket.h"

namespace orvane_core::client::control {

using daemon::control::ControlEvent;
using daemon::control::ControlHello;
using daemon::control::ControlRequest;
using daemon::control::ReplyOk;

// Runs the route negotiation for the channel "control" on a stream to the
// local server's pane socket, leaving the stream ready for control frames.
using RouteNegotiator = std::function<base::Status(int fd, const daemon::router::RouteTarget& target)>;

// How many pushed events, and how many bytes they hold once decoded, wait to
// be read at most; the event handed out last counts until the next one is
// asked for, since its reader still holds it. An event is taken in only
// while the queue is within both bounds, so at most one goes beyond them (an
// event larger than the whole budget has to pass). While the queue is full
// the connection's reader stops reading, so the server is held back and
// nothing is dropped.
inline constexpr std::size_t EVENT_QUEUE_EVENTS = 1024;
inline constexpr std::size_t EVENT_QUEUE_BYTES = std::size_t{8} << 20;

struct Options {
  // Only a connection whose owner reads events (the events command) keeps
  // them; elsewhere they are dropped as they come, so that nobody's unread
  // events pile up for the length of a run, or hold up its replies.
  bool reads_events = false;
  // How long connecting to a local socket waits for a server whose backlog
  // is full.
  std::chrono::milliseconds connect_limit = daemon::transport::imp_unix::CONNECT_LIMIT;
  daemon::control::ConnectOptions connect;
};

class ControlEvents;

class ControlClient {
 public:
  // Connects to the local server's control socket, found from the
  // environment and the configuration directory.
  static base::Result<ControlClient> connect(const ControlHello& hello, const Options& options = {});
  // Connects to the control socket at `socket_path`.
  static base::Result<ControlClient> connect(const std::filesystem::path& socket_path, const ControlHello& hello,
                                             const Options& options = {});
  // Negotiates a route on `stream` (a connection to the local server's pane
  // socket), then speaks the control protocol over it. Takes the stream.
  static base::Result<ControlClient> routed_over(base::UniqueFd stream, const daemon::router::RouteTarget& target,
                                                 const ControlHello& hello, const RouteNegotiator& negotiate,
                                                 const Options& options = {});
  // The same with the route negotiation of the local server: channel
  // "control", action "forward", no server command.
  static base::Result<ControlClient> routed_over(base::UniqueFd stream, const daemon::router::RouteTarget& target,
                                                 const ControlHello& hello, const Options& options = {});
  // Runs the handshake over an already connected stream. Takes the stream.
  static base::Result<ControlClient> over_stream(base::UniqueFd stream, const ControlHello& hello,
                                                 const Options& options = {});

  ControlClient(ControlClient&&) noexcept = default;
  ControlClient& operator=(ControlClient&&) noexcept;
  // Lets go of a reader that waits for room in the event queue, then closes
  // the connection.
  ~ControlClient();

  // One request without a blob, with its default deadline; a reply blob is
  // dropped.
  base::Result<ReplyOk> request(const ControlRequest& request);

  daemon::control::ControlConnection& control() { return control_; }
  const daemon::control::ControlConnection& control() const { return control_; }

  ControlEvents events();
  // Whether the reader may take in another pushed event now, rather than
  // wait for room: the queue's bounds as tests observe them.
  bool event_queue_has_room() const;

 private:
  struct EventQueue;
  ControlClient(daemon::control::ControlConnection control, std::shared_ptr<EventQueue> queue);

  friend class ControlEvents;
  void abandon_events();

  daemon::control::ControlConnection control_;
  std::shared_ptr<EventQueue> events_;
};

// The pushed events of one client, in arrival order.
class ControlEvents {
 public:
  explicit ControlEvents(ControlClient& client) : client_(&client) {}
  // Blocks for the next event; none once the connection is gone and every
  // queued event has been read.
  std::optional<ControlEvent> next();

 private:
  ControlClient* client_;
};

}  // namespace orvane_core::client::control
