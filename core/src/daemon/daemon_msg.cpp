/*
 * Frames daemon messages. A catalogue pairs each message alternative with a frame kind and a
 * payload form: a bare number, one member's JSON, raw bytes, or a JSON array of several members.
 * All three methods go through that one catalogue, so decoding an incoming frame, building a Frame
 * and writing straight to a descriptor always agree. Kind numbers need not follow the
 * alternatives' order, but each may belong to one alternative only.
 */
#include "orvane_core/daemon/daemon_msg.h"

#include "orvane_core/daemon/protocol.h"
#include "pane_wire.h"

namespace orvane_core::daemon::protocol {
namespace {

namespace m = daemon_msg;

// The frame of each message, in the order of ORVANE_DAEMON_MSGS.
constexpr auto CATALOGUE = wire::catalogue<decltype(DaemonMsg::msg)>(
    wire::number(1, &m::Spawned::pane_id), wire::json(9, &m::Size::value), wire::raw(2, &m::Snapshot::value),
    wire::raw(3, &m::Output::value), wire::raw(60, &m::Image::value), wire::raw(61, &m::DeleteImage::value),
    wire::raw(62, &m::ClipboardWrite::value), wire::json(4, &m::Cwd::value),
    wire::tuple(5, &m::Prompt::active, &m::Prompt::at_prompt, &m::Prompt::last_exit), wire::json(6, &m::Exited::code),
    wire::json(7, &m::PaneList::value), wire::number(51, &m::InputAck::pane_id),
    wire::json(10, &m::RemoteContext::value), wire::json(21, &m::Agent::value), wire::json(22, &m::AgentStatus::value),
    wire::json(11, &m::LoopbackForward::value), wire::tuple(13, &m::AuthPrompt::request_id, &m::AuthPrompt::prompt),
    wire::json(14, &m::SshStatus::phase), wire::json(15, &m::KnownHostsList::value),
    wire::json(16, &m::SshTestResult::value), wire::json(30, &m::SftpEntries::value),
    wire::json(31, &m::SftpOpResult::value), wire::number(32, &m::SftpTransferStarted::job_id),
    wire::json(33, &m::SftpTransferProgress::value), wire::json(20, &m::ForwardList::value),
    wire::json(50, &m::Procs::value), wire::json(40, &m::Version::value), wire::json(8, &m::Error::value));
// Checked at compile time: a repeated kind would leave the later alternative unreachable, since
// decoding takes the first form that accepts the kind.
static_assert(CATALOGUE.kinds_are_distinct());

}  // namespace

ORVANE_ONE_OF_DEFINITIONS(DaemonMsg);

// The payload is taken by value so that a raw form can move it into the message; an unknown kind
// fails with the given text followed by the kind number.
base::Result<DaemonMsg> DaemonMsg::from_frame(std::uint8_t kind, std::vector<std::uint8_t> payload) {
  auto decoded = CATALOGUE.decode(kind, payload, "unknown DaemonMsg kind");
  if (!decoded) return base::fail(std::move(decoded).error());
  DaemonMsg msg;
  msg.msg = std::move(*decoded);
  return msg;
}

// The Frame owns a copy of the payload, raw payloads included.
base::Result<Frame> DaemonMsg::to_frame() const {
  auto encoded = CATALOGUE.encode(msg);
  if (!encoded) return base::fail(std::move(encoded).error());
  return encoded->to_frame();
}

// The encoded payload is handed to write_frame where it lies, so a raw payload goes out from the
// message itself without an extra copy.
base::Status DaemonMsg::encode(int fd) const {
  auto encoded = CATALOGUE.encode(msg);
  if (!encoded) return base::fail(std::move(encoded).error());
  return write_frame(fd, encoded->kind, encoded->payload());
}

}  // namespace orvane_core::daemon::protocol
