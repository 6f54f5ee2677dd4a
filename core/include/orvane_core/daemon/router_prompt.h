#pragma once
// What the local server asks or tells the client while it sets a route up,
// and the client's answers. Authentication is answered by a hook of this
// module; installs, progress and version mismatches go to the hooks of
// daemon/install.h.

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
#include "orvane_core/daemon/route_target.h"
#include "orvane_core/daemon/ssh_auth.h"

namespace orvane_core::daemon::router {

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

}  // namespace orvane_core::daemon::router
