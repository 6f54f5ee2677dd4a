#pragma once
// The requests a client sends on a pane connection, one frame each. The
// client encodes them; a server (the stand-in) decodes them with the same
// catalogue.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/base/one_of.h"
#include "orvane_core/base/record.h"
#include "orvane_core/core/session.h"
#include "orvane_core/daemon/frame.h"
#include "orvane_core/daemon/pane_types.h"
#include "orvane_core/daemon/sftp.h"
#include "orvane_core/daemon/ssh.h"
#include "orvane_core/daemon/ssh_auth.h"
#include "orvane_core/daemon/ssh_status.h"
#include "orvane_core/daemon/workspace_op.h"

namespace orvane_core::daemon::protocol {

namespace client_msg {

using base::json::field;
using base::json::record;

struct Spawn {
  static constexpr bool json_newtype = true;
  OwnedSpawn value;
};

struct Attach {
  std::uint64_t pane_id = 0;
  WinSize size;
  // What the flag asks of the server is the server's business; only its
  // place in the request is fixed.
  bool flag = false;
  static constexpr auto json_record() {
    return record<Attach>("Attach", field("pane_id", &Attach::pane_id), field("size", &Attach::size),
                          field("flag", &Attach::flag));
  }
};

struct Observe {
  std::uint64_t pane_id = 0;
  WinSize size;
  static constexpr auto json_record() {
    return record<Observe>("Observe", field("pane_id", &Observe::pane_id), field("size", &Observe::size));
  }
};

// Keystrokes for the pane attached on this connection, as they are.
struct Input {
  static constexpr bool json_newtype = true;
  std::vector<std::uint8_t> value;
};

struct SendInput {
  std::uint64_t pane_id = 0;
  std::vector<std::uint8_t> bytes;
  static constexpr auto json_record() {
    return record<SendInput>("SendInput", field("pane_id", &SendInput::pane_id), field("bytes", &SendInput::bytes));
  }
};

struct Resize {
  static constexpr bool json_newtype = true;
  WinSize value;
};

struct Detach {};

struct Kill {
  std::uint64_t pane_id = 0;
  static constexpr auto json_record() { return record<Kill>("Kill", field("pane_id", &Kill::pane_id)); }
};

struct List {};
struct Shutdown {};

// Hands the server a path to take over.
struct Handoff {
  std::filesystem::path path;
  static constexpr auto json_record() { return record<Handoff>("Handoff", field("path", &Handoff::path)); }
};

struct EnsureLoopback {
  std::uint64_t pane_id = 0;
  std::string remote_host;
  std::uint16_t remote_port = 0;
  static constexpr auto json_record() {
    using E = EnsureLoopback;
    return record<E>("EnsureLoopback", field("pane_id", &E::pane_id), field("remote_host", &E::remote_host),
                     field("remote_port", &E::remote_port));
  }
};

struct SpawnNativeSsh {
  std::optional<std::filesystem::path> cwd;
  WinSize size;
  NativeSshSpec spec;
  static constexpr auto json_record() {
    using S = SpawnNativeSsh;
    return record<S>("SpawnNativeSsh", field("cwd", &S::cwd), field("size", &S::size), field("spec", &S::spec));
  }
};

// The answer to the server's authentication prompt `request_id`.
struct AuthReply {
  std::uint64_t request_id = 0;
  AuthResponse response;
  static constexpr auto json_record() {
    return record<AuthReply>("AuthReply", field("request_id", &AuthReply::request_id),
                             field("response", &AuthReply::response));
  }
};

struct ListKnownHosts {};

struct ForgetKnownHost {
  static constexpr bool json_newtype = true;
  KnownHostId value;
};

struct SshTest {
  static constexpr bool json_newtype = true;
  NativeSshSpec value;
};

struct SftpList {
  std::uint64_t pane_id = 0;
  std::string path;
  static constexpr auto json_record() {
    return record<SftpList>("SftpList", field("pane_id", &SftpList::pane_id), field("path", &SftpList::path));
  }
};

struct SftpOp {
  std::uint64_t pane_id = 0;
  protocol::SftpOp op;
  static constexpr auto json_record() {
    return record<SftpOp>("SftpOp", field("pane_id", &SftpOp::pane_id), field("op", &SftpOp::op));
  }
};

struct SftpTransferStart {
  static constexpr bool json_newtype = true;
  SftpTransferSpec value;
};

struct SftpTransferList {
  std::uint64_t pane_id = 0;
  static constexpr auto json_record() {
    return record<SftpTransferList>("SftpTransferList", field("pane_id", &SftpTransferList::pane_id));
  }
};

struct SftpTransferCancel {
  std::uint64_t job_id = 0;
  static constexpr auto json_record() {
    return record<SftpTransferCancel>("SftpTransferCancel", field("job_id", &SftpTransferCancel::job_id));
  }
};

struct AddForward {
  std::uint64_t pane_id = 0;
  SshForwardRule rule;
  static constexpr auto json_record() {
    return record<AddForward>("AddForward", field("pane_id", &AddForward::pane_id), field("rule", &AddForward::rule));
  }
};

struct RemoveForward {
  std::uint64_t pane_id = 0;
  std::uint64_t forward_id = 0;
  static constexpr auto json_record() {
    return record<RemoveForward>("RemoveForward", field("pane_id", &RemoveForward::pane_id),
                                 field("forward_id", &RemoveForward::forward_id));
  }
};

struct ListForwards {
  std::uint64_t pane_id = 0;
  static constexpr auto json_record() {
    return record<ListForwards>("ListForwards", field("pane_id", &ListForwards::pane_id));
  }
};

struct QueryProcs {
  std::uint64_t pane_id = 0;
  static constexpr auto json_record() {
    return record<QueryProcs>("QueryProcs", field("pane_id", &QueryProcs::pane_id));
  }
};

// An operation on a workspace's SSH connection, shown through `view_pane`.
struct WorkspaceRequest {
  core::session::WorkspaceId workspace;
  NativeSshSpec spec;
  std::uint64_t view_pane = 0;
  WorkspaceOp op;
  static constexpr auto json_record() {
    using W = WorkspaceRequest;
    return record<W>("WorkspaceRequest", field("workspace", &W::workspace), field("spec", &W::spec),
                     field("view_pane", &W::view_pane), field("op", &W::op));
  }
};

struct Version {};

}  // namespace client_msg

// Every request once, in the order of the variant: its type in `client_msg`,
// whose name is its name in messages and debug text. The frame each travels
// in is listed, in the same order, in client_msg.cpp.
#define ORVANE_CLIENT_MSGS(X) \
  X(Spawn)                    \
  X(Attach)                   \
  X(Observe)                  \
  X(Input)                    \
  X(SendInput)                \
  X(Resize)                   \
  X(Detach)                   \
  X(Kill)                     \
  X(List)                     \
  X(Shutdown)                 \
  X(Handoff)                  \
  X(EnsureLoopback)           \
  X(SpawnNativeSsh)           \
  X(AuthReply)                \
  X(ListKnownHosts)           \
  X(ForgetKnownHost)          \
  X(SshTest)                  \
  X(SftpList)                 \
  X(SftpOp)                   \
  X(SftpTransferStart)        \
  X(SftpTransferList)         \
  X(SftpTransferCancel)       \
  X(AddForward)               \
  X(RemoveForward)            \
  X(ListForwards)             \
  X(QueryProcs)               \
  X(WorkspaceRequest)         \
  X(Version)

struct ClientMsg {
#define ORVANE_ALIAS(Type) using Type = client_msg::Type;
  ORVANE_CLIENT_MSGS(ORVANE_ALIAS)
#undef ORVANE_ALIAS

  ORVANE_ONE_OF_VARIANT(ORVANE_CLIENT_MSGS) msg;

  // The frame that carries the request. Fails, as invalid data with the JSON
  // writer's message, only when a path in it is not UTF-8.
  base::Result<Frame> to_frame() const;
  // Writes the request as exactly one frame; when its payload cannot be built
  // nothing is written. With a deadline, a peer that stops reading fails the
  // write there (TimedOut), part of the frame possibly written.
  base::Status encode(int fd, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) const;
  // The request a frame carries. A kind that no request uses fails with
  // "unknown ClientMsg kind N"; a payload not of its kind's form with the
  // JSON reader's error. An empty request ignores any payload it comes with.
  static base::Result<ClientMsg> from_frame(std::uint8_t kind, std::vector<std::uint8_t> payload);

  // The variant names give base::json::debug_text its words
  // ("Kill { pane_id: 3 }", "Input([104, 105])", "Version"). The wire form
  // is the frame's, not the JSON this declaration would also allow.
  static constexpr auto json_variants() {
    return base::json::variants<ClientMsg>("ClientMsg", &ClientMsg::msg ORVANE_CLIENT_MSGS(ORVANE_JSON_NAMED_ALT));
  }
};

}  // namespace orvane_core::daemon::protocol
