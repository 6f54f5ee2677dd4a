#pragma once
// Route negotiation: a connection to the local server's pane socket is led on
// to another machine. The client names the target, answers the server's
// prompts and waits for its acknowledgement; the same stream then carries pane
// or control frames to the far server.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "orvane_core/base/error.h"
#include "orvane_core/base/record.h"
#include "orvane_core/daemon/protocol.h"
#include "orvane_core/daemon/route_target.h"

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
  return base::json::unit_enum<E>(
      "RouteChannel", std::array{EnumEntry<E>{E::Control, "control", "Control"}, EnumEntry<E>{E::Pane, "pane", "Pane"}});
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
    return base::json::record<RouteAck>("RouteAck", field("ok", &RouteAck::ok),
                                        field("link", &RouteAck::link).or_default(),
                                        field("action", &RouteAck::action).or_default(),
                                        field("error", &RouteAck::error).or_default());
  }

  // The acknowledgement of a route that was set up; a refusal fails with the
  // server's reason ("route refused" when it gave none).
  static base::Result<RouteAck> from_payload(std::span<const std::uint8_t> payload);
};

inline constexpr std::uint8_t ROUTE_HEADER_KIND = 51;
inline constexpr std::uint8_t ROUTE_ACK_KIND = 51;
inline constexpr std::uint8_t ROUTE_PROMPT_KIND = 52;
inline constexpr std::uint8_t ROUTE_REPLY_KIND = 53;

// How long each awaited frame of the negotiation may take. A local server
// that hangs must not hang every routed command with it.
inline constexpr std::chrono::milliseconds ROUTE_FRAME_LIMIT{60'000};

// Runs the negotiation on a connected stream that nothing else uses
// meanwhile. The stream is neither closed nor given a time-out: on success its
// next byte is the first byte of the far server's first frame.
base::Result<RouteAck> negotiate(int fd, const RouteHeader& header,
                                 std::chrono::milliseconds frame_limit = ROUTE_FRAME_LIMIT);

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
