/*
 * Maps each client request to its frame kind byte and payload, and back. CATALOGUE holds one form
 * per alternative of ClientMsg::msg; encoding picks the form by alternative, decoding picks it by
 * kind, and an unknown kind fails with "unknown ClientMsg kind". to_frame builds a frame in
 * memory, while encode writes it straight to a descriptor under an optional deadline.
 */
#include "orvane_core/daemon/client_msg.h"

#include "orvane_core/daemon/protocol.h"
#include "pane_wire.h"

namespace orvane_core::daemon::protocol {
namespace {

namespace m = client_msg;
using wire::Bytes;

// A spawn request travels in the smallest frame that holds what it sets: the
// working directory and size alone, then with a shell, else the whole record.
struct SpawnForm {
  using Alt = m::Spawn;
  // Three kinds for one request: 1, 9 and 53, each a distinct number in the catalogue.
  static constexpr auto BARE = wire::tuple(1, &OwnedSpawn::cwd, &OwnedSpawn::size);
  static constexpr auto WITH_SHELL = wire::tuple(9, &OwnedSpawn::cwd, &OwnedSpawn::size, &OwnedSpawn::shell);
  static constexpr auto WHOLE = wire::whole<OwnedSpawn>(53);

  // A frame of any of the three kinds decodes as a Spawn.
  constexpr bool accepts(std::uint8_t kind) const {
    return BARE.accepts(kind) || WITH_SHELL.accepts(kind) || WHOLE.accepts(kind);
  }
  // Only cwd and size set gives kind 1, adding a shell gives 9, and any of owner, workspace,
  // restore or allow_remote_clipboard_write forces the whole record under 53.
  base::Result<wire::Encoded> encode(const m::Spawn& spawn) const {
    const OwnedSpawn& s = spawn.value;
    // Nothing is set beyond the working directory, the size and the shell.
    bool no_extras = !s.owner && !s.workspace && !s.restore && !s.allow_remote_clipboard_write;
    if (no_extras && !s.shell) return BARE.encode(s);
    if (no_extras) return WITH_SHELL.encode(s);
    return WHOLE.encode(s);
  }
  // Kinds other than 1 and 9 go to the whole-record form.
  base::Status decode(std::uint8_t kind, Bytes& payload, m::Spawn& spawn) const {
    if (BARE.accepts(kind)) return BARE.decode(kind, payload, spawn.value);
    if (WITH_SHELL.accepts(kind)) return WITH_SHELL.decode(kind, payload, spawn.value);
    return WHOLE.decode(kind, payload, spawn.value);
  }
};

// The frame of each request, in the order of ORVANE_CLIENT_MSGS.
constexpr auto CATALOGUE = wire::catalogue<decltype(ClientMsg::msg)>(
    SpawnForm{}, wire::tuple(2, &m::Attach::pane_id, &m::Attach::size, &m::Attach::flag),
    wire::tuple(54, &m::Observe::pane_id, &m::Observe::size), wire::raw(3, &m::Input::value),
    wire::tuple(55, &m::SendInput::pane_id, &m::SendInput::bytes), wire::json(4, &m::Resize::value),
    wire::empty<m::Detach>(5), wire::number(6, &m::Kill::pane_id), wire::empty<m::List>(7), wire::empty<m::Shutdown>(8),
    wire::json(56, &m::Handoff::path), wire::whole<m::EnsureLoopback>(10),
    wire::tuple(14, &m::SpawnNativeSsh::cwd, &m::SpawnNativeSsh::size, &m::SpawnNativeSsh::spec),
    wire::tuple(15, &m::AuthReply::request_id, &m::AuthReply::response), wire::empty<m::ListKnownHosts>(16),
    wire::json(17, &m::ForgetKnownHost::value), wire::json(18, &m::SshTest::value),
    wire::tuple(30, &m::SftpList::pane_id, &m::SftpList::path), wire::tuple(31, &m::SftpOp::pane_id, &m::SftpOp::op),
    wire::json(32, &m::SftpTransferStart::value), wire::number(33, &m::SftpTransferList::pane_id),
    wire::number(34, &m::SftpTransferCancel::job_id), wire::tuple(20, &m::AddForward::pane_id, &m::AddForward::rule),
    wire::tuple(21, &m::RemoveForward::pane_id, &m::RemoveForward::forward_id),
    wire::number(22, &m::ListForwards::pane_id), wire::number(50, &m::QueryProcs::pane_id),
    wire::whole<m::WorkspaceRequest>(52), wire::empty<m::Version>(40));
// Checked at compile time, so giving a new request an already used kind number fails the build.
static_assert(CATALOGUE.kinds_are_distinct());

}  // namespace

base::Result<Frame> ClientMsg::to_frame() const {
  auto encoded = CATALOGUE.encode(msg);
  if (!encoded) return base::fail(std::move(encoded).error());
  return encoded->to_frame();
}

base::Status ClientMsg::encode(int fd, std::optional<std::chrono::steady_clock::time_point> deadline) const {
  auto encoded = CATALOGUE.encode(msg);
  if (!encoded) return base::fail(std::move(encoded).error());
  return write_frame_before(fd, encoded->kind, encoded->payload(), deadline);
}

base::Result<ClientMsg> ClientMsg::from_frame(std::uint8_t kind, std::vector<std::uint8_t> payload) {
  auto decoded = CATALOGUE.decode(kind, payload, "unknown ClientMsg kind");
  if (!decoded) return base::fail(std::move(decoded).error());
  return ClientMsg{std::move(*decoded)};
}

}  // namespace orvane_core::daemon::protocol
