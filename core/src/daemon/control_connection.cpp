#include "orvane_core/daemon/control_connection.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "orvane_core/base/log.h"
#include "orvane_core/daemon/frame_io.h"
#include "orvane_core/daemon/protocol.h"
#include "orvane_core/daemon/router.h"

namespace orvane_core::daemon::control {

using base::ErrorKind;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view TARGET = "orvane_core::daemon::control";
constexpr std::string_view CALL_TARGET = "orvane::control";
// The kernel keeps the first 15 bytes of a thread's name.
constexpr const char* READER_THREAD_NAME = "orvane-control-reader";
constexpr std::chrono::milliseconds READER_EXIT_WAIT{500};
constexpr int YIELDS_BEFORE_BLOCKING = 20;
// A cancel is a courtesy to the server: it waits no longer than this for room
// on a connection whose server has stopped reading.
constexpr std::chrono::milliseconds CANCEL_WRITE_LIMIT{1'000};
constexpr const char* OUT_OF_MEMORY = "out of memory";

// The one-reply channel between the reader (or a failing connection) and
// the call that waits. The sending side fills it at most once; releasing the
// sending side without a reply tells the waiter the connection went away.
struct ReplySlot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<ControlReply> reply;
  // Set instead of a reply when the call's own frame could not be written
  // (frames are written in batches, possibly by another call's thread).
  std::optional<base::Error> write_error;
  bool sender_gone = false;
  // `sender_gone`, readable without the lock.
  std::atomic<bool> filled{false};
};

class SlotSender {
 public:
  explicit SlotSender(std::shared_ptr<ReplySlot> slot) : slot_(std::move(slot)) {}
  SlotSender(SlotSender&&) noexcept = default;
  SlotSender& operator=(SlotSender&& other) noexcept {
    release();
    slot_ = std::move(other.slot_);
    return *this;
  }
  ~SlotSender() { release(); }

  // Without waiting: a reply that finds the slot full or abandoned is dropped.
  void send(ControlReply reply) {
    fill([&](ReplySlot& slot) { slot.reply = std::move(reply); });
  }
  void send_write_error(base::Error error) {
    fill([&](ReplySlot& slot) { slot.write_error = std::move(error); });
  }

 private:
  template <class Put>
  void fill(Put put) {
    if (!slot_) return;
    {
      std::lock_guard lock(slot_->mutex);
      if (!slot_->reply && !slot_->write_error && !slot_->sender_gone) put(*slot_);
      slot_->sender_gone = true;
      slot_->filled.store(true, std::memory_order_release);
    }
    // One caller waits on a slot.
    slot_->ready.notify_one();
    slot_.reset();
  }
  void release() {
    fill([](ReplySlot&) {});
  }
  std::shared_ptr<ReplySlot> slot_;
};

enum class WaitOutcome { Reply, WriteFailed, Closed, TimedOut };

WaitOutcome wait_for_reply(ReplySlot& slot, std::optional<Clock::time_point> until, ControlReply& reply,
                           std::optional<base::Error>& write_error) {
  // A reply that comes while the caller yields a few times costs neither side
  // a sleep and a wake-up, which at many calls in flight is most of a call's
  // cost; only then does the caller block.
  for (int i = 0; i < YIELDS_BEFORE_BLOCKING && !slot.filled.load(std::memory_order_acquire); ++i) ::sched_yield();
  std::unique_lock lock(slot.mutex);
  auto done = [&] { return slot.sender_gone; };
  if (until) {
    if (!slot.ready.wait_until(lock, *until, done)) return WaitOutcome::TimedOut;
  } else {
    slot.ready.wait(lock, done);
  }
  if (slot.write_error) {
    write_error = std::move(slot.write_error);
    return WaitOutcome::WriteFailed;
  }
  if (!slot.reply) return WaitOutcome::Closed;
  reply = std::move(*slot.reply);
  slot.reply.reset();
  return WaitOutcome::Reply;
}

base::Error handshake_timed_out(std::chrono::milliseconds limit) {
  return base::Error(ErrorKind::TimedOut,
                     fmt::format("control peer did not answer the handshake within {}", router::duration_text(limit)));
}

base::Error request_timed_out(std::uint64_t id, std::chrono::nanoseconds deadline) {
  return base::Error(
      ErrorKind::TimedOut,
      fmt::format("control request {} timed out after {}", id,
                  router::duration_text(std::chrono::duration_cast<std::chrono::milliseconds>(deadline))));
}

// The later of two write deadlines, none standing for no bound at all.
std::optional<Clock::time_point> later(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
  if (!a || !b) return std::nullopt;
  return std::max(*a, *b);
}

void name_this_thread() {
  // A name the system refuses leaves the thread unnamed, nothing more.
  (void)::prctl(PR_SET_NAME, READER_THREAD_NAME, 0, 0, 0);
}

}  // namespace

// ---------------------------------------------------------------------------

base::Status SocketShutdown::shutdown_link() {
  if (::shutdown(fd_.get(), SHUT_RDWR) != 0) return base::fail_last_os();
  return {};
}

class ConnectionInner {
 public:
  ConnectionInner(ControlHelloOk hello_ok, base::UniqueFd writer, std::shared_ptr<LinkShutdown> link)
      : hello_ok(std::move(hello_ok)), link(std::move(link)), writer_(std::move(writer)), last_frame_(Clock::now()) {}

  const ControlHelloOk hello_ok;
  const std::shared_ptr<LinkShutdown> link;
  std::atomic<std::uint64_t> next_id{1};
  std::atomic<std::uint64_t> ping_rtt_us{0};
  std::atomic<bool> alive{true};
  // The reader ran out of memory: later calls say so rather than only that
  // the connection is down.
  std::atomic<bool> out_of_memory{false};

  // Set by the reader thread as its last act; `close` waits on it.
  std::mutex exit_mutex;
  std::condition_variable exit_cv;
  bool reader_exited = false;

  // Writes the message's frame, or queues it whole when another sender is
  // writing: the sender that writes goes on to write everything queued
  // meanwhile, in batches, until nothing is left. So concurrent calls share
  // write calls rather than queueing on a lock, and frames never interleave.
  // The sender's own result is returned; when a write fails, the other calls
  // whose frames it held (`call_id`, 0 for none) get the error in their slots.
  // No write goes on past `until` (a batch: the latest of its frames'), so a
  // server that stops reading holds no sender for ever; a write cut short
  // leaves part of a frame behind and takes the connection down.
  base::Status send(const ControlClientMsg& msg, std::uint64_t call_id, std::optional<Clock::time_point> until) {
    auto frame = msg.to_frame();
    if (!frame) return base::fail(std::move(frame).error());
    if (frame->payload.size() > MAX_FRAME) {
      alive = false;
      return base::fail(ErrorKind::InvalidData, "frame payload exceeds MAX_FRAME");
    }
    std::unique_lock lock(writer_mutex_);
    if (write_failed_) return base::fail(*write_failed_);
    if (writing_) {
      queued_until_ = queued_.empty() ? until : later(queued_until_, until);
      (void)protocol::append_frame(queued_, frame->kind, frame->payload);
      queued_calls_.push_back(call_id);
      return {};
    }
    writing_ = true;
    lock.unlock();
    // The sender's own frame goes out from where it lies, in one gathered write.
    auto written = protocol::write_frame_before(writer_.get(), frame->kind, frame->payload, until);
    lock.lock();
    std::vector<std::uint8_t> batch;
    std::vector<std::uint64_t> batch_calls;
    while (written && !queued_.empty()) {
      batch.clear();
      batch_calls.clear();
      batch.swap(queued_);
      batch_calls.swap(queued_calls_);
      const std::optional<Clock::time_point> batch_until = queued_until_;
      lock.unlock();
      written = protocol::write_frames_before(writer_.get(), batch, batch_until);
      lock.lock();
    }
    writing_ = false;
    if (written) return {};
    alive = false;
    write_failed_ = written.error();
    // Nothing queued behind a failed write can follow it.
    batch_calls.insert(batch_calls.end(), queued_calls_.begin(), queued_calls_.end());
    queued_.clear();
    queued_calls_.clear();
    lock.unlock();
    const bool own_frame_failed = batch.empty();
    fail_writes(batch_calls, written.error());
    if (own_frame_failed) return written;
    return {};
  }

  // Registers a call's slot. Fails once the table has been drained, so a call
  // that raced with `fail_all` does not wait for a reply that cannot come.
  base::Status insert(std::uint64_t id, std::shared_ptr<ReplySlot> slot) {
    std::unordered_map<std::uint64_t, SlotSender>::node_type replaced;
    std::lock_guard lock(pending_mutex_);
    if (drained_) {
      return base::fail(ErrorKind::ConnectionReset, fmt::format("{} (request {})", *drained_, id));
    }
    replaced = pending_.extract(id);
    pending_.emplace(id, SlotSender(std::move(slot)));
    return {};
  }

  void forget(std::uint64_t id) {
    {
      std::unordered_map<std::uint64_t, SlotSender>::node_type gone;
      std::lock_guard lock(pending_mutex_);
      gone = pending_.extract(id);
    }
    std::lock_guard lock(blobs_mutex_);
    blobs_.erase(id);
  }

  Bytes take_blob(std::uint64_t id) {
    std::lock_guard lock(blobs_mutex_);
    auto node = blobs_.extract(id);
    return node ? std::move(node.mapped()) : Bytes{};
  }

  void deliver(std::uint64_t id, ControlReply reply, Bytes blob) {
    std::optional<SlotSender> sender;
    {
      std::lock_guard lock(pending_mutex_);
      auto node = pending_.extract(id);
      if (node) {
        // Stored before the reply is handed over, so the caller that gets the
        // reply always finds its blob.
        if (!blob.empty()) {
          std::lock_guard blob_lock(blobs_mutex_);
          blobs_.insert_or_assign(id, std::move(blob));
        }
        sender.emplace(std::move(node.mapped()));
      }
    }
    if (!sender) {
      base::log::trace(TARGET, "control reply for unknown req_id {}; dropping", id);
      return;
    }
    sender->send(std::move(reply));
  }

  // Each waiting call fails with the reason and its own request id; with
  // `name_requests` false, with the reason alone.
  void fail_all(std::string_view reason, bool name_requests = true) {
    alive = false;
    std::unordered_map<std::uint64_t, SlotSender> taken;
    {
      std::lock_guard lock(pending_mutex_);
      taken.swap(pending_);
      if (!drained_) drained_ = std::string(reason);
    }
    for (auto& [id, sender] : taken) {
      sender.send(ControlReply::err(WireErrorKind::ConnectionReset,
                                    name_requests ? fmt::format("{} (request {})", reason, id) : std::string(reason)));
    }
    taken.clear();
    run_link_down();
  }

  // The calls whose frames went down with a failed write
  // learn it at once rather than at their deadline.
  void fail_writes(const std::vector<std::uint64_t>& calls, const base::Error& error) {
    std::vector<SlotSender> senders;
    {
      std::lock_guard lock(pending_mutex_);
      for (std::uint64_t id : calls) {
        if (id == 0) continue;
        auto node = pending_.extract(id);
        if (node) senders.push_back(std::move(node.mapped()));
      }
    }
    for (auto& sender : senders) sender.send_write_error(error);
  }

  void run_link_down() {
    std::vector<std::function<void()>> hooks;
    {
      std::lock_guard lock(hooks_mutex_);
      hooks = hooks_;
    }
    for (auto& hook : hooks) hook();
  }

  void add_hook(std::function<void()> hook) {
    std::lock_guard lock(hooks_mutex_);
    hooks_.push_back(std::move(hook));
  }

  // Kept before the reader lets its callback go, so that whoever learns of
  // the end from the callback finds the reason here.
  void set_failure(base::Error error) {
    std::lock_guard lock(failure_mutex_);
    failure_ = std::move(error);
  }
  std::optional<base::Error> failure() {
    std::lock_guard lock(failure_mutex_);
    return failure_;
  }

  void touch() {
    std::lock_guard lock(last_frame_mutex_);
    last_frame_ = Clock::now();
  }
  Clock::time_point last_frame() {
    std::lock_guard lock(last_frame_mutex_);
    return last_frame_;
  }

 private:
  std::mutex writer_mutex_;
  base::UniqueFd writer_;
  // Frames waiting for the sender that is writing, and the calls they belong
  // to (0 for a frame no call waits on).
  std::vector<std::uint8_t> queued_;
  std::vector<std::uint64_t> queued_calls_;
  // The latest deadline of the queued frames; none when one has no bound.
  std::optional<Clock::time_point> queued_until_;
  bool writing_ = false;
  std::optional<base::Error> write_failed_;
  // Lock order: pending before blobs; nothing else nests.
  std::mutex pending_mutex_;
  std::unordered_map<std::uint64_t, SlotSender> pending_;
  // Why the table was drained, once it has been.
  std::optional<std::string> drained_;
  std::mutex blobs_mutex_;
  std::unordered_map<std::uint64_t, Bytes> blobs_;
  std::mutex last_frame_mutex_;
  Clock::time_point last_frame_;
  std::mutex hooks_mutex_;
  std::vector<std::function<void()>> hooks_;
  std::mutex failure_mutex_;
  std::optional<base::Error> failure_;
};

namespace {

// A read that ends between frames with the server gone (end of stream, or
// a reset) is an orderly close; anything else broke the link.
bool orderly_end(const base::Error& error, const protocol::detail::BufferedFrameReader& frames) {
  return frames.between_frames() &&
         (error.kind() == ErrorKind::UnexpectedEof || error.kind() == ErrorKind::ConnectionReset);
}

// Reads frames until the link ends; returns why it broke, or none for an
// orderly end. Allocation failures are left to the caller.
std::optional<base::Error> read_until_end(ConnectionInner& inner, int fd, EventCallback& on_event) {
  // This thread is the only reader of `fd` once the handshake is done.
  protocol::detail::BufferedFrameReader frames(
      [fd](const iovec* buffers, int count) { return ::readv(fd, buffers, count); });
  for (;;) {
    auto frame = frames.next();
    if (!frame) {
      base::log::debug(TARGET, "control reader stopping: {}", frame.error().to_string());
      inner.fail_all("control connection lost");
      if (orderly_end(frame.error(), frames)) return std::nullopt;
      return std::move(frame).error().add_context("control connection lost");
    }
    inner.touch();
    auto msg = ControlServerMsg::from_frame(frame->kind, frame->payload);
    if (!msg) {
      base::log::warn(TARGET, "control decode error: {}", msg.error().to_string());
      inner.fail_all("control stream desynchronized");
      return std::move(msg).error().add_context("control stream desynchronized");
    }
    // What the frame still takes is given back before the event goes to a
    // callback that may wait: only the decoded event is held then.
    frames.release_spent();
    bool stop = false;
    std::visit(
        [&](auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, ControlServerMsg::HelloOk>) {
            base::log::warn(TARGET, "control peer sent a second HELLO_OK; dropping the connection");
            inner.fail_all("control peer re-sent its handshake");
            stop = true;
          } else if constexpr (std::is_same_v<M, ControlServerMsg::Response>) {
            inner.deliver(m.req_id, std::move(m.reply), {});
          } else if constexpr (std::is_same_v<M, ControlServerMsg::ResponseBlob>) {
            inner.deliver(m.req_id, std::move(m.reply), std::move(m.blob));
          } else {
            if (on_event) on_event(std::move(m.value), m.held);
          }
        },
        msg->msg);
    if (stop) return base::Error(ErrorKind::InvalidData, "control peer re-sent its handshake");
  }
}

void run_reader(std::shared_ptr<ConnectionInner> inner, base::UniqueFd fd, EventCallback on_event) {
  name_this_thread();
  // Running out of memory here (a frame's buffer, a decoded reply, an event
  // the callback keeps) fails the link like any other broken read: an
  // exception leaving this thread would end the process.
  try {
    std::optional<base::Error> failure = read_until_end(*inner, fd.get(), on_event);
    if (failure) inner->set_failure(std::move(*failure));
  } catch (const std::bad_alloc&) {
    inner->out_of_memory = true;
    try {
      inner->fail_all(OUT_OF_MEMORY, false);
      inner->set_failure(base::Error(ErrorKind::Other, OUT_OF_MEMORY));
    } catch (const std::bad_alloc&) {
      // Still none to spare: the calls still waiting see their slots closed.
      inner->alive = false;
    }
  }
  on_event = nullptr;
  fd.reset();
  {
    std::lock_guard lock(inner->exit_mutex);
    inner->reader_exited = true;
  }
  inner->exit_cv.notify_all();
  inner.reset();
}

}  // namespace

// ---------------------------------------------------------------------------

struct ControlConnection::ReaderHandle {
  std::mutex mutex;
  std::optional<std::thread> thread;
};

ControlConnection::ControlConnection(std::shared_ptr<ConnectionInner> inner, std::unique_ptr<ReaderHandle> reader)
    : inner_(std::move(inner)), reader_(std::move(reader)) {}

ControlConnection::ControlConnection(ControlConnection&&) noexcept = default;

ControlConnection& ControlConnection::operator=(ControlConnection&& other) noexcept {
  if (this != &other) {
    close();
    inner_ = std::move(other.inner_);
    reader_ = std::move(other.reader_);
  }
  return *this;
}

ControlConnection::~ControlConnection() { close(); }

base::Result<ControlConnection> ControlConnection::over_unix(base::UniqueFd stream, const ControlHello& hello,
                                                             EventCallback on_event, const ConnectOptions& options) {
  auto reader = base::duplicate_fd(stream.get(), 3);
  if (!reader) return base::fail(std::move(reader).error());
  auto shutdown_fd = base::duplicate_fd(stream.get(), 3);
  if (!shutdown_fd) return base::fail(std::move(shutdown_fd).error());
  auto link = std::make_shared<SocketShutdown>(std::move(*shutdown_fd));
  return connect_with(std::move(*reader), std::move(stream), std::move(link), hello, std::move(on_event), options);
}

base::Result<ControlConnection> ControlConnection::connect_with(base::UniqueFd reader, base::UniqueFd writer,
                                                                std::shared_ptr<LinkShutdown> link,
                                                                const ControlHello& hello, EventCallback on_event,
                                                                const ConnectOptions& options) {
  auto hello_frame = ControlClientMsg{ControlClientMsg::Hello{hello}}.to_frame();
  if (!hello_frame) return base::fail(std::move(hello_frame).error());
  // One limit for the whole handshake, from before HELLO's first byte.
  const Clock::time_point handshake_until = Clock::now() + options.handshake_limit;
  auto written = protocol::write_frame_before(writer.get(), hello_frame->kind, hello_frame->payload, handshake_until);
  if (!written && written.error().kind() == ErrorKind::TimedOut) {
    return base::fail(handshake_timed_out(options.handshake_limit));
  }
  ORVANE_TRY(std::move(written));

  auto answer = router::read_frame_before(reader.get(), handshake_until);
  if (!answer && answer.error().kind() == ErrorKind::TimedOut) {
    return base::fail(handshake_timed_out(options.handshake_limit));
  }
  if (!answer) return base::fail(std::move(answer).error());
  auto msg = ControlServerMsg::from_frame(answer->kind, answer->payload);
  if (!msg) return base::fail(std::move(msg).error());
  auto* hello_ok = std::get_if<ControlServerMsg::HelloOk>(&msg->msg);
  if (!hello_ok) {
    return base::fail(ErrorKind::InvalidData,
                      fmt::format("control peer answered the handshake with {} instead of HELLO_OK", debug_text(*msg)));
  }
  if (hello_ok->value.control_version != hello.control_version) {
    return base::fail(ErrorKind::Unsupported,
                      fmt::format("control peer (build {}) speaks control v{}, this build speaks v{}",
                                  hello_ok->value.build, hello_ok->value.control_version, hello.control_version));
  }

  auto inner = std::make_shared<ConnectionInner>(std::move(hello_ok->value), std::move(writer), std::move(link));
  auto handle = std::make_unique<ReaderHandle>();
  try {
    handle->thread.emplace(run_reader, inner, std::move(reader), std::move(on_event));
  } catch (const std::system_error& e) {
    return base::fail(base::Error::os(e.code().value()));
  }
  return ControlConnection(std::move(inner), std::move(handle));
}

base::Result<ControlResponse> ControlConnection::call_with_deadline(const ControlRequest& request,
                                                                    std::span<const std::uint8_t> blob,
                                                                    std::chrono::nanoseconds deadline) {
  if (!inner_ || !inner_->alive) {
    if (inner_ && inner_->out_of_memory) return base::fail(ErrorKind::Other, OUT_OF_MEMORY);
    return base::fail(ErrorKind::ConnectionReset, "control connection is down");
  }
  const std::uint64_t id = inner_->next_id.fetch_add(1);
  const Clock::time_point start = Clock::now();
  if (base::log::enabled(base::log::Level::Debug)) {
    base::log::debug(CALL_TARGET, "#{} {}", id, debug_text(request));
  }
  // The deadline covers the write as well as the wait for the reply. One
  // past what the clock can hold means no deadline.
  std::optional<Clock::time_point> until;
  if (deadline < Clock::time_point::max() - start) {
    until = start + std::chrono::duration_cast<Clock::duration>(deadline);
  }
  // A write that ran out of time is the request's own time-out.
  auto write_failure = [&](base::Error error) {
    if (error.kind() == ErrorKind::TimedOut) return request_timed_out(id, deadline);
    return error;
  };

  auto slot = std::make_shared<ReplySlot>();
  ORVANE_TRY(inner_->insert(id, slot));

  base::Status sent;
  if (!blob.empty() || request.is_write_file()) {
    sent = inner_->send(ControlClientMsg{ControlClientMsg::RequestBlob{id, request, Bytes(blob.begin(), blob.end())}},
                        id, until);
  } else {
    sent = inner_->send(ControlClientMsg{ControlClientMsg::Request{id, request}}, id, until);
  }
  if (!sent) {
    inner_->forget(id);
    return base::fail(write_failure(std::move(sent).error()));
  }

  ControlReply reply;
  std::optional<base::Error> write_error;
  switch (wait_for_reply(*slot, until, reply, write_error)) {
    case WaitOutcome::WriteFailed: inner_->forget(id); return base::fail(write_failure(std::move(*write_error)));
    case WaitOutcome::TimedOut:
      inner_->forget(id);
      // Only on a connection still whole: after a cut-off write it is down.
      if (inner_->alive) {
        (void)inner_->send(ControlClientMsg{ControlClientMsg::Cancel{id}}, 0, Clock::now() + CANCEL_WRITE_LIMIT);
      }
      return base::fail(request_timed_out(id, deadline));
    case WaitOutcome::Closed:
      inner_->forget(id);
      return base::fail(ErrorKind::ConnectionReset, "control connection closed while the request was in flight");
    case WaitOutcome::Reply: break;
  }

  Bytes reply_blob = inner_->take_blob(id);
  if (auto* err = std::get_if<ControlReply::Err>(&reply.result)) return base::fail(to_error(std::move(err->value)));
  if (request.is_ping()) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    inner_->ping_rtt_us = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::max<std::int64_t>(micros, 0)));
  }
  return ControlResponse{std::move(std::get<ControlReply::Ok>(reply.result).value), std::move(reply_blob)};
}

base::Result<ControlResponse> ControlConnection::call_full(const ControlRequest& request,
                                                           std::span<const std::uint8_t> blob) {
  return call_with_deadline(request, blob, request.default_deadline());
}

void ControlConnection::close() {
  if (!inner_) return;
  inner_->fail_all("control connection closed by this client");
  if (inner_->link) {
    auto shut = inner_->link->shutdown_link();
    if (!shut) base::log::trace(TARGET, "control link shutdown reported {}", shut.error().to_string());
  }
  std::lock_guard handle_lock(reader_->mutex);
  if (!reader_->thread) return;
  std::thread thread = std::move(*reader_->thread);
  reader_->thread.reset();
  // Closed from the reader itself (an event callback or a link-down hook):
  // it cannot wait for its own end, and ends as soon as it returns.
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
    return;
  }
  bool exited;
  {
    std::unique_lock lock(inner_->exit_mutex);
    exited = inner_->exit_cv.wait_for(lock, READER_EXIT_WAIT, [&] { return inner_->reader_exited; });
  }
  if (exited) {
    thread.join();
  } else {
    base::log::debug(TARGET, "control reader did not exit within {}; detaching it rather than blocking the caller",
                     router::duration_text(READER_EXIT_WAIT));
    // The reader holds its own reference to the shared state, so it may run
    // on after this client is gone.
    thread.detach();
  }
}

const ControlHelloOk& ControlConnection::hello_ok() const { return inner_->hello_ok; }
std::uint64_t ControlConnection::ping_rtt_us() const { return inner_->ping_rtt_us; }
Clock::time_point ControlConnection::last_frame() const { return inner_->last_frame(); }
bool ControlConnection::alive() const { return inner_ && inner_->alive; }
std::optional<base::Error> ControlConnection::link_failure() const {
  if (!inner_) return std::nullopt;
  return inner_->failure();
}
void ControlConnection::add_link_down_hook(std::function<void()> hook) { inner_->add_hook(std::move(hook)); }

}  // namespace orvane_core::daemon::control
