/*
 * Client side of the pane daemon protocol, with frames made of a 4-byte little-endian length, a
 * kind byte and a payload. PaneClient::open connects to a chosen socket or the default one,
 * negotiating a route header first for routed endpoints. list, procs, version and send_input go
 * through exchange: one request, one reply frame within the limit, and expect picks the wanted
 * variant. spawn and observe keep the connection as a PaneSession, whose PaneOutput reads frames
 * through a duplicated descriptor into a buffer while the original descriptor writes. detach and
 * kill consume the session.
 */
#include "orvane_core/client/pane.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "orvane_core/base/record.h"
#include "orvane_core/daemon/client_msg.h"
#include "orvane_core/daemon/protocol.h"
#include "orvane_core/daemon/transport/pane_socket.h"

namespace orvane_core::client::pane {
namespace {

using base::ErrorKind;
using daemon::protocol::ClientMsg;
using daemon::router::Deadline;
using Clock = std::chrono::steady_clock;

// The frame kind that checked reads as a refusal from the daemon.
constexpr std::uint8_t ERROR_KIND = 8;
// Four length bytes followed by one kind byte.
constexpr std::size_t HEADER_LEN = 5;
// A duplicate below this could take the place of a closed standard stream.
constexpr int READER_FLOOR = 3;

// Whether something waits to be read, without waiting for it.
bool readable_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// A deadline can surface as either kind, so callers report both as running out of time.
bool timed_out(const base::Error& error) {
  return error.kind() == ErrorKind::TimedOut || error.kind() == ErrorKind::WouldBlock;
}

base::Error unexpected_reply(std::string_view operation, const DaemonMsg& reply) {
  return base::Error(ErrorKind::InvalidData,
                     fmt::format("unexpected daemon reply to {}: {}", operation, base::json::debug_text(reply)));
}

// The value of the expected reply; the server's error text, or a wrong reply,
// fails.
template <class Expected>
base::Result<Expected> expect(DaemonMsg reply, std::string_view operation) {
  // A matching variant is moved out; otherwise an Error reply becomes a failure carrying the
  // server's text.
  if (auto* wanted = std::get_if<Expected>(&reply.msg)) return std::move(*wanted);
  if (auto* error = std::get_if<DaemonMsg::Error>(&reply.msg)) {
    return base::fail(ErrorKind::Other, std::move(error->value));
  }
  return base::fail(unexpected_reply(operation, reply));
}

// The session reads from this duplicate and writes through the original, so reading and writing
// each own a descriptor.
base::Result<base::UniqueFd> reader_of(const base::UniqueFd& connection) {
  return base::duplicate_fd(connection.get(), READER_FLOOR);
}

// Writes the request by the deadline: a server that stops reading fails it
// there rather than holding the write for ever.
base::Status send_request(int fd, const ClientMsg& request, std::string_view operation, Deadline deadline,
                          std::chrono::milliseconds limit) {
  // The deadline is passed to encode, so a full socket buffer ends the write there.
  auto written = request.encode(fd, deadline);
  if (!written && timed_out(written.error())) {
    return base::fail(ErrorKind::TimedOut, fmt::format("the server did not read the {} request within {}", operation,
                                                       daemon::router::duration_text(limit)));
  }
  return written;
}

}  // namespace

// ---------------------------------------------------------------------------
// PaneOutput

std::optional<base::Result<DaemonMsg>> PaneOutput::take_buffered() {
  std::span<const std::uint8_t> pending = buffered();
  // Not even a header yet; the caller receives more.
  if (pending.size() < HEADER_LEN) return std::nullopt;
  // Little-endian: header bytes 0x10 0 0 0 give a 16-byte payload, so 21 bytes must be buffered
  // before the frame is taken.
  std::uint32_t len = std::uint32_t{pending[0]} | (std::uint32_t{pending[1]} << 8) | (std::uint32_t{pending[2]} << 16) |
                      (std::uint32_t{pending[3]} << 24);
  // The buffer is left as it is, so every later call refuses it the same way.
  if (len > daemon::protocol::MAX_FRAME) {
    return base::Result<DaemonMsg>(base::fail(ErrorKind::InvalidData, "frame payload exceeds MAX_FRAME"));
  }
  // A partial frame stays buffered and the caller receives more.
  if (pending.size() - HEADER_LEN < len) return std::nullopt;
  std::uint8_t kind = pending[4];
  std::vector<std::uint8_t> payload(pending.begin() + HEADER_LEN, pending.begin() + HEADER_LEN + len);
  start_ += HEADER_LEN + len;
  // A fully consumed buffer is emptied. Otherwise the front is erased only once at least
  // RECV_CHUNK bytes are consumed and they make up at least half the buffer, so the bytes moved
  // stay few next to those already read.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ >= RECV_CHUNK && start_ * 2 >= buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  return DaemonMsg::from_frame(kind, std::move(payload));
}

// Grows the buffer by chunk, receives into the tail and shrinks it back to the bytes received, so
// on error or end of stream it returns to its old size. errno is saved at once, before the resize.
void PaneOutput::receive_into_buffer(std::size_t chunk, ssize_t& received, int& error) {
  std::size_t old_size = buffer_.size();
  buffer_.resize(old_size + chunk);
  received = ::recv(reader_.get(), buffer_.data() + old_size, chunk, 0);
  error = errno;
  buffer_.resize(old_size + (received > 0 ? static_cast<std::size_t>(received) : 0));
}

base::Result<DaemonMsg> PaneOutput::recv() { return recv_before(std::nullopt); }

// Without a deadline this blocks in recv until a whole frame has arrived; EINTR is retried.
base::Result<DaemonMsg> PaneOutput::recv_before(std::optional<Deadline> deadline) {
  for (;;) {
    if (auto message = take_buffered()) return std::move(*message);
    if (deadline) {
      auto ready = daemon::router::wait_readable(reader_.get(), deadline);
      if (!ready) return base::fail(std::move(ready).error());
      // wait_readable answered false, meaning the deadline passed with nothing to read.
      if (!*ready) return base::fail_os(ETIMEDOUT);
    }
    ssize_t n = 0;
    int saved = 0;
    receive_into_buffer(RECV_CHUNK, n, saved);
    if (n < 0) {
      if (saved == EINTR) continue;
      return base::fail_os(saved);
    }
    if (n == 0) return base::fail(ErrorKind::UnexpectedEof, "the daemon closed the pane connection");
  }
}

// Returns a frame, or fails with EAGAIN after a quiet stretch with no data, or with ETIMEDOUT at
// the deadline. For example, with quiet at 50 ms and the deadline 1 s away, each wait ends at now
// + 50 ms, and silence then gives EAGAIN.
base::Result<DaemonMsg> PaneOutput::recv_quiet(std::chrono::milliseconds quiet, Deadline deadline) {
  for (;;) {
    if (auto message = take_buffered()) return std::move(*message);
    const Deadline now = Clock::now();
    if (now >= deadline) return base::fail_os(ETIMEDOUT);
    // The wait ends at the earlier of the deadline and the quiet window.
    const Deadline until = std::min(deadline, now + quiet);
    auto ready = daemon::router::wait_readable(reader_.get(), until);
    if (!ready) return base::fail(std::move(ready).error());
    if (!*ready) {
      // A pause counts only when nothing came meanwhile: a reader that was not
      // running as the window closed takes one last look.
      if (until != deadline && readable_now(reader_.get())) continue;
      return base::fail_os(until == deadline ? ETIMEDOUT : EAGAIN);
    }
    ssize_t n = 0;
    int saved = 0;
    receive_into_buffer(RECV_CHUNK, n, saved);
    if (n < 0) {
      // EAGAIN is retried here because the readiness seen by poll may already be gone.
      if (saved == EINTR || saved == EAGAIN) continue;
      return base::fail_os(saved);
    }
    if (n == 0) return base::fail(ErrorKind::UnexpectedEof, "the daemon closed the pane connection");
  }
}

// ---------------------------------------------------------------------------
// PaneSession

base::Status PaneSession::detach() && {
  // Consumes the session: the write result is returned after the writer is closed and the output
  // is replaced by an empty one, which drops the reader descriptor.
  base::Status written = ClientMsg{ClientMsg::Detach{}}.encode(writer_.get());
  writer_.reset();
  output = PaneOutput();
  return written;
}

base::Status PaneSession::kill() && {
  // Same as detach, but asks the daemon to end the pane this session holds.
  base::Status written = ClientMsg{ClientMsg::Kill{pane_id_}}.encode(writer_.get());
  writer_.reset();
  output = PaneOutput();
  return written;
}

// Accepts the session unless the daemon refuses within the limit. Silence, or a first frame of any
// other kind, is acceptance, and the bytes read stay buffered for the caller's later recv.
base::Result<PaneSession> PaneSession::checked(base::UniqueFd connection, std::string_view operation,
                                               std::uint64_t pane_id, std::chrono::milliseconds limit) {
  auto reader = reader_of(connection);
  if (!reader) return base::fail(std::move(reader).error());
  PaneSession session(PaneOutput(std::move(*reader)), pane_id, std::move(connection));
  PaneOutput& output = session.output;
  const int fd = output.reader();
  // A fresh deadline counted from here, not from when the request was written.
  const Deadline deadline = Clock::now() + limit;

  for (;;) {
    auto ready = daemon::router::wait_readable(fd, deadline);
    if (!ready) return base::fail(std::move(ready).error());
    if (!*ready) return session;  // silence for the whole limit: accepted

    ssize_t n = 0;
    int error = 0;
    // Reads at most PROBE_CHUNK bytes per step while probing.
    output.receive_into_buffer(PROBE_CHUNK, n, error);
    if (n < 0) {
      if (error == EINTR) continue;
      // Timeouts on the receive are treated like silence: the session is accepted.
      if (error == EAGAIN || error == ETIMEDOUT) return session;
      return base::fail_os(error);
    }
    if (n == 0) {
      return base::fail(
          ErrorKind::UnexpectedEof,
          fmt::format("the daemon closed the connection without answering {} for pane {}", operation, pane_id));
    }
    std::span<const std::uint8_t> buffer = output.buffered();
    // Keeps reading until the first header, with its kind byte, is complete.
    if (buffer.size() < HEADER_LEN) continue;
    // The first frame's kind decides; only a refusal is read here, anything
    // else stays buffered for the caller.
    if (buffer[4] != ERROR_KIND) return session;
    // Reads the whole refusal frame under the same deadline.
    auto refusal = output.recv_before(deadline);
    if (!refusal) {
      // Failing to read the refusal still counts as a refusal, without the daemon's text.
      return base::fail(ErrorKind::Other, fmt::format("daemon refused {} for pane {}", operation, pane_id));
    }
    if (auto* error = std::get_if<DaemonMsg::Error>(&refusal->msg)) {
      return base::fail(ErrorKind::Other, fmt::format("daemon refused {}: {}", operation, error->value));
    }
    return base::fail(unexpected_reply(operation, *refusal));
  }
}

// ---------------------------------------------------------------------------
// PaneClient

base::Result<base::UniqueFd> PaneClient::open() const {
  // A server that no longer accepts holds the connect no longer than the
  // operation would wait for its answer.
  const auto connect_limit = std::min(reply_limit_, daemon::transport::imp_unix::CONNECT_LIMIT);
  // An explicit socket is connected to directly, with no route negotiation.
  if (const auto* socket = std::get_if<Socket>(&endpoint_)) {
    return daemon::transport::imp_unix::connect_at(socket->path, connect_limit);
  }
  // Other endpoints use the default socket. Local adds LOCAL_UNREACHABLE to a failure, and Route
  // then negotiates a Pane-channel header within route_limit_.
  auto connection = daemon::transport::imp_unix::connect(connect_limit);
  if (!connection && std::holds_alternative<Local>(endpoint_)) {
    return base::fail(std::move(connection).error().add_context(LOCAL_UNREACHABLE));
  }
  if (!connection) return connection;
  if (const auto* route = std::get_if<Route>(&endpoint_)) {
    daemon::router::RouteHeader header{route->target, std::nullopt, daemon::router::RouteChannel::Pane,
                                       daemon::router::RouteAction::Forward};
    auto ack = daemon::router::negotiate(connection->get(), header, route_limit_);
    if (!ack) return base::fail(std::move(ack).error());
  }
  return connection;
}

namespace {

// One request on a fresh connection and its one reply, within the limit
// counted from before the request's first byte.
base::Result<DaemonMsg> exchange(const PaneClient& client, const ClientMsg& request, std::string_view operation,
                                 std::chrono::milliseconds limit) {
  auto connection = client.open();
  if (!connection) return base::fail(std::move(connection).error());
  // The deadline starts after connecting, so connection time is not taken from the reply limit.
  const Deadline deadline = Clock::now() + limit;
  ORVANE_TRY(send_request(connection->get(), request, operation, deadline, limit));
  auto frame = daemon::router::read_frame_before(connection->get(), deadline);
  if (!frame) {
    if (timed_out(frame.error())) {
      return base::fail(ErrorKind::TimedOut,
                        fmt::format("no answer to {} within {}", operation, daemon::router::duration_text(limit)));
    }
    return base::fail(std::move(frame).error());
  }
  return DaemonMsg::from_frame(frame->kind, std::move(frame->payload));
}

}  // namespace

base::Result<std::vector<PaneInfo>> PaneClient::list() const {
  auto reply = exchange(*this, ClientMsg{ClientMsg::List{}}, "List", reply_limit_);
  if (!reply) return base::fail(std::move(reply).error());
  // A reply of the wrong kind fails with its debug text.
  auto list = expect<DaemonMsg::PaneList>(std::move(*reply), "List");
  if (!list) return base::fail(std::move(list).error());
  return std::move(list->value);
}

base::Result<PaneProcs> PaneClient::procs(std::uint64_t pane_id) const {
  auto reply = exchange(*this, ClientMsg{ClientMsg::QueryProcs{pane_id}}, "QueryProcs", reply_limit_);
  if (!reply) return base::fail(std::move(reply).error());
  auto procs = expect<DaemonMsg::Procs>(std::move(*reply), "QueryProcs");
  if (!procs) return base::fail(std::move(procs).error());
  return std::move(procs->value);
}

base::Result<DaemonVersion> PaneClient::version() const {
  auto reply = exchange(*this, ClientMsg{ClientMsg::Version{}}, "Version", reply_limit_);
  if (!reply) return base::fail(std::move(reply).error());
  auto version = expect<DaemonMsg::Version>(std::move(*reply), "Version");
  if (!version) return base::fail(std::move(version).error());
  return std::move(version->value);
}

base::Status PaneClient::send_input(std::uint64_t pane_id, std::span<const std::uint8_t> bytes) const {
  ClientMsg request{ClientMsg::SendInput{pane_id, std::vector<std::uint8_t>(bytes.begin(), bytes.end())}};
  auto reply = exchange(*this, request, "SendInput", reply_limit_);
  if (!reply) return base::fail(std::move(reply).error());
  // Which pane the acknowledgement names is not looked at.
  auto ack = expect<DaemonMsg::InputAck>(std::move(*reply), "SendInput");
  if (!ack) return base::fail(std::move(ack).error());
  return {};
}

base::Status PaneClient::kill(std::uint64_t pane_id) const {
  // Only the write is awaited; no reply is read, so success means the request was sent.
  auto connection = open();
  if (!connection) return base::fail(std::move(connection).error());
  return send_request(connection->get(), ClientMsg{ClientMsg::Kill{pane_id}}, "Kill", Clock::now() + reply_limit_,
                      reply_limit_);
}

base::Status PaneClient::hand_off(const std::filesystem::path& path) const {
  auto connection = open();
  if (!connection) return base::fail(std::move(connection).error());
  const Deadline deadline = Clock::now() + reply_limit_;
  ORVANE_TRY(send_request(connection->get(), ClientMsg{ClientMsg::Handoff{path}}, "Handoff", deadline, reply_limit_));
  // A server that takes the hand-off replaces itself and drops the
  // connection, or says nothing: every unreadable outcome is success, and the
  // caller checks the new instance.
  auto frame = daemon::router::read_frame_before(connection->get(), deadline);
  if (!frame) return {};
  auto reply = DaemonMsg::from_frame(frame->kind, std::move(frame->payload));
  if (!reply) return {};
  if (auto* error = std::get_if<DaemonMsg::Error>(&reply->msg)) {
    return base::fail(ErrorKind::Other, std::move(error->value));
  }
  // Any other reply is unexpected and is reported with its debug text.
  return base::fail(unexpected_reply("Handoff", *reply));
}

base::Result<PaneSession> PaneClient::spawn(std::optional<std::filesystem::path> cwd, WinSize size,
                                            std::optional<ShellSpec> shell, std::optional<std::string> owner,
                                            std::optional<std::string> workspace) const {
  auto connection = open();
  if (!connection) return base::fail(std::move(connection).error());
  // The last two fields are always left empty and false by this client.
  daemon::protocol::OwnedSpawn request{std::move(cwd), size, std::move(shell), std::move(owner), std::move(workspace),
                                       std::nullopt,   false};
  const Deadline deadline = Clock::now() + reply_limit_;
  ORVANE_TRY(send_request(connection->get(), ClientMsg{ClientMsg::Spawn{std::move(request)}}, "Spawn", deadline,
                          reply_limit_));
  // The reader is duplicated after the request is written, and the connection then moves into the
  // session.
  auto reader = reader_of(*connection);
  if (!reader) return base::fail(std::move(reader).error());
  // Pane id 0 stands until the Spawned reply supplies the real one.
  PaneSession session(PaneOutput(std::move(*reader)), 0, std::move(*connection));

  // The first frame must arrive under the same deadline that bounded the write.
  auto first = session.output.recv_before(deadline);
  if (!first) {
    if (timed_out(first.error())) {
      return base::fail(ErrorKind::TimedOut,
                        fmt::format("no answer to Spawn within {}", daemon::router::duration_text(reply_limit_)));
    }
    return base::fail(std::move(first).error());
  }
  if (auto* spawned = std::get_if<DaemonMsg::Spawned>(&first->msg)) {
    session.pane_id_ = spawned->pane_id;
    return session;
  }
  if (auto* error = std::get_if<DaemonMsg::Error>(&first->msg)) {
    return base::fail(ErrorKind::Other, fmt::format("daemon refused Spawn: {}", error->value));
  }
  return base::fail(unexpected_reply("Spawn", *first));
}

// After the request is written, checked decides from the first frame or from silence, waiting up
// to a further reply_limit_ counted from its own start.
base::Result<PaneSession> PaneClient::observe(std::uint64_t pane_id, WinSize size) const {
  auto connection = open();
  if (!connection) return base::fail(std::move(connection).error());
  ORVANE_TRY(send_request(connection->get(), ClientMsg{ClientMsg::Observe{pane_id, size}}, "Observe",
                          Clock::now() + reply_limit_, reply_limit_));
  return PaneSession::checked(std::move(*connection), "Observe", pane_id, reply_limit_);
}

}  // namespace orvane_core::client::pane
