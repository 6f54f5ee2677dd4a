#pragma once
// Route negotiation: a connection to the local server's pane socket is led on
// to another machine. The client names the target, answers the server's
// prompts and waits for its acknowledgement; the same stream then carries pane
// or control frames to the far server. Authentication prompts are answered by
// a hook of this module; installs, progress and version mismatches go to the
// hooks of daemon/install.h.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/base/record.h"
#include "orvane_core/daemon/install.h"
#include "orvane_core/daemon/protocol.h"
#include "orvane_core/daemon/route_target.h"
#include "orvane_core/daemon/ssh_auth.h"

namespace orvane_core::daemon::router {

enum class RouteAction { Forward, RestartServer, ReplaceServer };

constexpr auto json_enum(RouteAction) {
  using base::json::EnumEntry;
  using E = RouteAction;
  return base::json::unit_enum<E>("RouteAction",
                                  std::array{EnumEntry<E>{E::Forward, "forward", "Forward"},
                                             EnumEntry<E>{E::RestartServer, "restart_server", "RestartServer"},
                                             EnumEntry<E>{E::ReplaceServer, "replace_server", "ReplaceServer"}});
}

enum class RouteChannel { Control, Pane };

constexpr auto json_enum(RouteChannel) {
  using base::json::EnumEntry;
  using E = RouteChannel;
  return base::json::unit_enum<E>("RouteChannel", std::array{EnumEntry<E>{E::Control, "control", "Control"},
                                                             EnumEntry<E>{E::Pane, "pane", "Pane"}});
}

// The client's first frame on a routed connection.
struct RouteHeader {
  RouteTarget target;
  std::optional<std::string> server_command;
  RouteChannel channel = RouteChannel::Pane;
  RouteAction action = RouteAction::Forward;

  static constexpr auto json_record() {
    using base::json::field;
    using H = RouteHeader;
    return base::json::record<H>("RouteHeader", field("target", &H::target),
                                 field("server_command", &H::server_command), field("channel", &H::channel),
                                 field("action", &H::action));
  }
};

// The server's last frame of the negotiation.
struct RouteAck {
  bool ok = false;
  std::optional<std::string> link;
  std::optional<RouteAction> action;
  std::optional<std::string> error;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<RouteAck>(
        "RouteAck", field("ok", &RouteAck::ok), field("link", &RouteAck::link).or_default(),
        field("action", &RouteAck::action).or_default(), field("error", &RouteAck::error).or_default());
  }

  // The acknowledgement of a route that was set up; a refusal fails with the
  // server's reason ("route refused" when it gave none).
  static base::Result<RouteAck> from_payload(std::span<const std::uint8_t> payload);
};

// ---------------------------------------------------------------------------
// Prompts and answers

// The wire form and the hook's form are one record: the request owns its
// texts, so nothing needs converting.
using InstallRequestWire = install::InstallRequest;

struct RoutePromptAuth {
  std::uint64_t request_id = 0;
  protocol::AuthPromptKind prompt;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<RoutePromptAuth>("Auth", field("request_id", &RoutePromptAuth::request_id),
                                               field("prompt", &RoutePromptAuth::prompt));
  }
};

struct RoutePromptInstall {
  std::uint64_t request_id = 0;
  InstallRequestWire request;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<RoutePromptInstall>("Install", field("request_id", &RoutePromptInstall::request_id),
                                                  field("request", &RoutePromptInstall::request));
  }
};

struct RoutePromptMismatch {
  std::vector<install::MismatchedRemoteDaemon> daemons;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<RoutePromptMismatch>("Mismatch", field("daemons", &RoutePromptMismatch::daemons));
  }
};

struct RoutePromptInstallProgress {
  std::string host;
  install::InstallPhase phase;
  static constexpr auto json_record() {
    using base::json::field;
    using P = RoutePromptInstallProgress;
    return base::json::record<P>("InstallProgress", field("host", &P::host), field("phase", &P::phase));
  }
};

struct RoutePrompt {
  using Auth = RoutePromptAuth;
  using Install = RoutePromptInstall;
  using Mismatch = RoutePromptMismatch;
  using InstallProgress = RoutePromptInstallProgress;
  std::variant<Auth, Install, Mismatch, InstallProgress> prompt;

  static constexpr auto json_variants() {
    using base::json::alt;
    return base::json::variants<RoutePrompt>("RoutePrompt", &RoutePrompt::prompt, alt<Auth>("auth", "Auth"),
                                             alt<Install>("install", "Install"), alt<Mismatch>("mismatch", "Mismatch"),
                                             alt<InstallProgress>("install_progress", "InstallProgress"));
  }

  // Invalid data with the JSON reader's message when the payload is not a prompt.
  static base::Result<RoutePrompt> decode(std::span<const std::uint8_t> payload);
};

struct RouteReplyAuth {
  std::uint64_t request_id = 0;
  protocol::AuthResponse response;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<RouteReplyAuth>("Auth", field("request_id", &RouteReplyAuth::request_id),
                                              field("response", &RouteReplyAuth::response));
  }
};

struct RouteReplyInstall {
  std::uint64_t request_id = 0;
  bool approve = false;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<RouteReplyInstall>("Install", field("request_id", &RouteReplyInstall::request_id),
                                                 field("approve", &RouteReplyInstall::approve));
  }
};

struct RouteReply {
  using Auth = RouteReplyAuth;
  using Install = RouteReplyInstall;
  std::variant<Auth, Install> reply;

  static constexpr auto json_variants() {
    using base::json::alt;
    return base::json::variants<RouteReply>("RouteReply", &RouteReply::reply, alt<Auth>("auth", "Auth"),
                                            alt<Install>("install", "Install"));
  }
};

class RouteAuthResponder {
 public:
  virtual ~RouteAuthResponder() = default;
  virtual protocol::AuthResponse respond(const RouteTarget& target, const protocol::AuthPromptKind& prompt) const = 0;
};

// No secret is ever given to a far machine unless a handler says so.
class CancelAuth final : public RouteAuthResponder {
 public:
  protocol::AuthResponse respond(const RouteTarget&, const protocol::AuthPromptKind&) const override {
    return protocol::AuthResponse{protocol::AuthResponse::Cancelled{}};
  }
};

std::shared_ptr<const RouteAuthResponder> route_auth_responder();
void set_route_auth_responder(std::shared_ptr<const RouteAuthResponder> handler);

// The answer to one prompt: present for authentication and install prompts,
// absent for mismatch and progress reports.
std::optional<RouteReply> answer(const RouteTarget& target, RoutePrompt prompt);

// ---------------------------------------------------------------------------
// Negotiation

inline constexpr std::uint8_t ROUTE_HEADER_KIND = 51;
inline constexpr std::uint8_t ROUTE_ACK_KIND = 51;
inline constexpr std::uint8_t ROUTE_PROMPT_KIND = 52;
inline constexpr std::uint8_t ROUTE_REPLY_KIND = 53;

// How long the whole negotiation may take, from before the header's first
// byte to the acknowledgement, the writes of the answers included. A local
// server that hangs, keeps sending prompts or stops reading must not hang
// every routed command with it.
inline constexpr std::chrono::milliseconds ROUTE_LIMIT{60'000};

// Runs the negotiation on a connected stream that nothing else uses
// meanwhile. The stream is neither closed nor given a time-out: on success its
// next byte is the first byte of the far server's first frame.
base::Result<RouteAck> negotiate(int fd, const RouteHeader& header, std::chrono::milliseconds limit = ROUTE_LIMIT);

using Deadline = std::chrono::steady_clock::time_point;

// Reads exactly one frame, as protocol::read_frame does, waiting for each
// piece with poll until the deadline and never reading past the frame. Past
// the deadline it fails with kind TimedOut; without one it waits for ever.
base::Result<protocol::Frame> read_frame_before(int fd, std::optional<Deadline> deadline);

// Waits until `fd` has something to read (or has ended); false once the
// deadline has passed.
base::Result<bool> wait_readable(int fd, std::optional<Deadline> deadline);

// "15s", "1.5s", "200ms": a duration as the messages show it.
std::string duration_text(std::chrono::milliseconds duration);

}  // namespace orvane_core::daemon::router
