#include "orvane_core/client/control.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "orvane_core/daemon/router.h"
#include "orvane_core/daemon/transport/pane_socket.h"
#include "orvane_core/host/server/control_socket_path.h"

namespace orvane_core::client::control {

// The channel between the reader thread, which is the only producer, and
// whoever reads events. `closed` is set when the reader's callback goes;
// `abandoned` when the client goes, so that a producer waiting for room
// gives up.
struct ControlClient::EventQueue {
  struct Queued {
    ControlEvent event;
    std::size_t bytes;
  };
  std::mutex mutex;
  std::condition_variable ready;
  std::condition_variable room;
  std::deque<Queued> events;
  // What the queued events hold, and the one handed out last.
  std::size_t bytes = 0;
  std::size_t in_hand = 0;
  bool closed = false;
  bool abandoned = false;
  // Serialises readers, one `next` at a time.
  std::mutex readers;

  bool has_room() const { return events.size() < EVENT_QUEUE_EVENTS && bytes + in_hand < EVENT_QUEUE_BYTES; }
};

ControlClient::ControlClient(daemon::control::ControlConnection control, std::shared_ptr<EventQueue> queue)
    : control_(std::move(control)), events_(std::move(queue)) {}

void ControlClient::abandon_events() {
  if (!events_) return;
  {
    std::lock_guard lock(events_->mutex);
    events_->abandoned = true;
  }
  events_->room.notify_all();
}

ControlClient& ControlClient::operator=(ControlClient&& other) noexcept {
  if (this != &other) {
    abandon_events();
    control_ = std::move(other.control_);
    events_ = std::move(other.events_);
  }
  return *this;
}

// The connection closes after this body, when `control_` goes: by then no
// producer waits for room, so its reader sees the shutdown and ends.
ControlClient::~ControlClient() { abandon_events(); }

base::Result<ControlClient> ControlClient::connect(const ControlHello& hello, const Options& options) {
  auto path = host::server::sock::control_socket_path();
  if (!path) return base::fail(std::move(path).error());
  return connect(*path, hello, options);
}

base::Result<ControlClient> ControlClient::connect(const std::filesystem::path& socket_path, const ControlHello& hello,
                                                   const Options& options) {
  // Sets the 256 KiB buffers and refuses a socket served by another user.
  auto stream = daemon::transport::imp_unix::connect_at(socket_path, options.connect_limit);
  if (!stream) return base::fail(std::move(stream).error());
  return over_stream(std::move(*stream), hello, options);
}

base::Result<ControlClient> ControlClient::routed_over(base::UniqueFd stream, const daemon::router::RouteTarget& target,
                                                       const ControlHello& hello, const RouteNegotiator& negotiate,
                                                       const Options& options) {
  auto negotiated = negotiate(stream.get(), target);
  if (!negotiated) return base::fail(std::move(negotiated).error());
  return over_stream(std::move(stream), hello, options);
}

base::Result<ControlClient> ControlClient::routed_over(base::UniqueFd stream, const daemon::router::RouteTarget& target,
                                                       const ControlHello& hello, const Options& options) {
  auto negotiate = [](int fd, const daemon::router::RouteTarget& to) -> base::Status {
    daemon::router::RouteHeader header{to, std::nullopt, daemon::router::RouteChannel::Control,
                                       daemon::router::RouteAction::Forward};
    auto ack = daemon::router::negotiate(fd, header);
    if (!ack) return base::fail(std::move(ack).error());
    return {};
  };
  return routed_over(std::move(stream), target, hello, negotiate, options);
}

base::Result<ControlClient> ControlClient::over_stream(base::UniqueFd stream, const ControlHello& hello,
                                                       const Options& options) {
  auto queue = std::make_shared<EventQueue>();
  // Closes the queue when the reader thread destroys the callback, or when
  // connecting fails and the callback never reaches a reader.
  std::shared_ptr<void> closer(nullptr, [queue](void*) {
    {
      std::lock_guard lock(queue->mutex);
      queue->closed = true;
    }
    queue->ready.notify_all();
  });
  const bool keep = options.reads_events;
  daemon::control::EventCallback on_event = [queue, keep, closer = std::move(closer)](ControlEvent event,
                                                                                      std::size_t bytes) {
    if (!keep) return;
    // The reader calls again only once there was room, so the event goes in
    // at once: no decoded event waits outside the queue.
    std::unique_lock lock(queue->mutex);
    if (queue->abandoned) return;
    queue->events.push_back({std::move(event), bytes});
    queue->bytes += bytes;
    lock.unlock();
    queue->ready.notify_one();
    lock.lock();
    // Waiting here, before the next frame is read, stops the reader reading
    // the socket: the kernel's buffers fill and the server is held back,
    // until the owner reads or goes.
    queue->room.wait(lock, [&] { return queue->abandoned || queue->has_room(); });
  };
  auto control =
      daemon::control::ControlConnection::over_unix(std::move(stream), hello, std::move(on_event), options.connect);
  if (!control) return base::fail(std::move(control).error());
  return ControlClient(std::move(*control), std::move(queue));
}

base::Result<ReplyOk> ControlClient::request(const ControlRequest& request) {
  auto response = control_.call_full(request);
  if (!response) return base::fail(std::move(response).error());
  return std::move(response->reply);
}

ControlEvents ControlClient::events() { return ControlEvents(*this); }

bool ControlClient::event_queue_has_room() const {
  std::lock_guard lock(events_->mutex);
  return events_->has_room();
}

std::optional<ControlEvent> ControlEvents::next() {
  auto& queue = *client_->events_;
  std::lock_guard one_reader(queue.readers);
  std::unique_lock lock(queue.mutex);
  // Asking for the next event is being done with the last one.
  if (queue.in_hand != 0) {
    queue.in_hand = 0;
    queue.room.notify_one();
  }
  queue.ready.wait(lock, [&] { return !queue.events.empty() || queue.closed; });
  if (queue.events.empty()) return std::nullopt;
  ControlEvent event = std::move(queue.events.front().event);
  queue.bytes -= queue.events.front().bytes;
  queue.in_hand = queue.events.front().bytes;
  queue.events.pop_front();
  lock.unlock();
  queue.room.notify_one();
  return event;
}

}  // namespace orvane_core::client::control
