/*
 * Runs the client side of a route negotiation over an open descriptor. The route header goes out
 * as one frame. Frames are then read until an ack arrives; each prompt on the way is answered
 * through answer(), and every write and read shares a single deadline. Reads with a deadline poll
 * before each readv and turn a timeout or poll failure into errno for the frame reader. Auth
 * prompts go to a replaceable responder kept in a process-wide slot. Install, mismatch and
 * progress prompts go to the install handlers.
 */
#include "orvane_core/daemon/router.h"

#include <poll.h>
#include <sys/uio.h>

#include <cerrno>

#include <fmt/format.h>

#include "orvane_core/daemon/daemon_msg.h"
#include "orvane_core/daemon/frame_io.h"

namespace orvane_core::daemon::router {
namespace {

using base::ErrorKind;
using Clock = std::chrono::steady_clock;

// Serialising a header or reply failed; the message is kept, but the error is reported as
// InvalidData.
base::Error writer_error(base::Error error) { return base::Error(ErrorKind::InvalidData, error.message()); }

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Examples: 2000 gives "2s", 250 gives "250ms", 1500 gives "1.5s", 1050 gives "1.05s", and 0 gives
// "0s" because the whole-second case is tested first.
std::string duration_text(std::chrono::milliseconds duration) {
  auto ms = duration.count();
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  if (ms < 1000) return fmt::format("{}ms", ms);
  std::string fraction = fmt::format("{:03}", ms % 1000);
  while (fraction.back() == '0') fraction.pop_back();
  return fmt::format("{}.{}s", ms / 1000, fraction);
}

// Returns true when fd is readable, false once the deadline has passed, and an error on any poll
// failure other than EINTR. Without a deadline it waits with no limit. Rounding up means 0.4 ms
// left waits 1 ms instead of spinning at 0, and each poll is capped at one hour before the time
// left is worked out again.
base::Result<bool> wait_readable(int fd, std::optional<Deadline> deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return false;
      timeout = left > 3'600'000 ? 3'600'000 : static_cast<int>(left);
    }
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail_last_os();
    }
    // Hang-ups and errors are readable too: the read that follows reports them.
    if (n > 0) return true;
  }
}

// With a deadline, each readv is preceded by a wait. A timeout becomes ETIMEDOUT, and a wait error
// becomes its OS code, or EIO when it has none, so the frame reader sees a failed read.
base::Result<protocol::Frame> read_frame_before(int fd, std::optional<Deadline> deadline) {
  if (!deadline) return protocol::read_frame(fd);
  return protocol::detail::read_frame_with([fd, deadline](const iovec* buffers, int count) -> ssize_t {
    auto ready = wait_readable(fd, deadline);
    if (!ready) {
      errno = ready.error().os_code() ? ready.error().os_code() : EIO;
      return -1;
    }
    if (!*ready) {
      errno = ETIMEDOUT;
      return -1;
    }
    return ::readv(fd, buffers, count);
  });
}

// Malformed JSON gives InvalidData. An ack with ok false gives Other, carrying the server's error
// text or "route refused".
base::Result<RouteAck> RouteAck::from_payload(std::span<const std::uint8_t> payload) {
  auto ack = protocol::from_json<RouteAck>(payload);
  if (!ack) return base::fail(ErrorKind::InvalidData, ack.error().message());
  if (!ack->ok) return base::fail(ErrorKind::Other, ack->error ? *ack->error : std::string("route refused"));
  return ack;
}

base::Result<RouteAck> negotiate(int fd, const RouteHeader& header, std::chrono::milliseconds limit) {
  // One deadline for the whole exchange, writes included: a server that
  // sends prompts without end, or stops reading the answers, must not keep
  // the command alive for ever.
  const Deadline deadline = Clock::now() + limit;
  // Only timeouts are rewritten, into a message naming the limit, such as "within 1.5s". Other
  // errors pass through unchanged.
  auto past_deadline = [limit](base::Error error) {
    if (error.kind() != ErrorKind::TimedOut) return error;
    return base::Error(ErrorKind::TimedOut,
                       fmt::format("the local server did not go on with the route within {}", duration_text(limit)));
  };
  auto send = [&](std::uint8_t kind, const std::string& payload) -> base::Status {
    auto written = protocol::write_frame_before(fd, kind, bytes_of(payload), deadline);
    if (!written) return base::fail(past_deadline(std::move(written).error()));
    return {};
  };
  auto text = protocol::to_json(header);
  if (!text) return base::fail(writer_error(std::move(text).error()));
  // The header must go out before anything is read; the server answers it with prompts or an ack.
  ORVANE_TRY(send(ROUTE_HEADER_KIND, *text));

  for (;;) {
    auto frame = read_frame_before(fd, deadline);
    if (!frame) return base::fail(past_deadline(std::move(frame).error()));
    switch (frame->kind) {
      case ROUTE_PROMPT_KIND: {
        auto prompt = RoutePrompt::decode(frame->payload);
        if (!prompt) return base::fail(std::move(prompt).error());
        std::optional<RouteReply> reply = answer(header.target, std::move(*prompt));
        // Mismatch and progress prompts get no reply, and the loop reads the next frame.
        if (!reply) break;
        auto reply_text = protocol::to_json(*reply);
        if (!reply_text) return base::fail(writer_error(std::move(reply_text).error()));
        ORVANE_TRY(send(ROUTE_REPLY_KIND, *reply_text));
        break;
      }
      case ROUTE_ACK_KIND: return RouteAck::from_payload(frame->payload);
      // Any other kind ends the negotiation. A daemon error message returns its own text; anything
      // else gives InvalidData naming the kind, which is copied before the payload is moved away.
      default: {
        std::uint8_t kind = frame->kind;
        auto message = protocol::DaemonMsg::from_frame(kind, std::move(frame->payload));
        if (message) {
          if (auto* error = std::get_if<protocol::DaemonMsg::Error>(&message->msg)) {
            return base::fail(ErrorKind::Other, std::move(error->value));
          }
        }
        return base::fail(ErrorKind::InvalidData, fmt::format("expected a route ack, got kind {}", kind));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Prompts and answers
namespace {

// Created on first use, holding CancelAuth until a responder is set.
install::HandlerSlot<RouteAuthResponder>& auth_slot() {
  static install::HandlerSlot<RouteAuthResponder> slot(std::make_shared<CancelAuth>());
  return slot;
}

}  // namespace

base::Result<RoutePrompt> RoutePrompt::decode(std::span<const std::uint8_t> payload) {
  auto prompt = protocol::from_json<RoutePrompt>(payload);
  if (!prompt) return base::fail(base::ErrorKind::InvalidData, prompt.error().message());
  return prompt;
}

std::shared_ptr<const RouteAuthResponder> route_auth_responder() { return auth_slot().get(); }

void set_route_auth_responder(std::shared_ptr<const RouteAuthResponder> handler) {
  // A null handler is ignored, so the slot keeps its current responder.
  if (handler) auth_slot().set(std::move(handler));
}

std::optional<RouteReply> answer(const RouteTarget& target, RoutePrompt prompt) {
  return std::visit(
      [&](auto& p) -> std::optional<RouteReply> {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, RoutePrompt::Auth>) {
          // The shared_ptr copy keeps the responder alive through respond() even if the slot is
          // replaced meanwhile.
          auto responder = route_auth_responder();
          return RouteReply{RouteReply::Auth{p.request_id, responder->respond(target, p.prompt)}};
        } else if constexpr (std::is_same_v<P, RoutePrompt::Install>) {
          auto confirm = install::install_confirm();
          bool approve = confirm->confirm(p.request) == install::InstallDecision::Approve;
          return RouteReply{RouteReply::Install{p.request_id, approve}};
        } else if constexpr (std::is_same_v<P, RoutePrompt::Mismatch>) {
          // Each report is moved into record_mismatch.
          for (auto& report : p.daemons) install::record_mismatch(std::move(report));
          return std::nullopt;
        } else {
          install::install_progress()->report(p.host, p.phase);
          return std::nullopt;
        }
      },
      prompt.prompt);
}

}  // namespace orvane_core::daemon::router
