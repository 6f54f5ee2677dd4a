/*
 * Each request a workspace can make is its own small record, and WorkspaceOp is a variant that
 * holds exactly one of them at a time. Each record's json_record gives it a name and binds its
 * fields to JSON keys through the shared record helpers. WorkspaceOp's json_variants then ties
 * every variant alternative to a pair of names, so that one field can carry any of the requests.
 * To add a request, add a struct here, list it in the variant and add a matching alt entry.
 */
#pragma once
// What a workspace request asks the server to do over the workspace's SSH
// connection: loopback and port forwards, and file access on the far machine.

#include <cstdint>
#include <string>
#include <variant>

#include "orvane_core/base/record.h"
#include "orvane_core/daemon/sftp.h"
#include "orvane_core/daemon/ssh.h"

namespace orvane_core::daemon::protocol {

namespace workspace_op {

using base::json::field;
using base::json::record;

struct EnsureLoopback {
  std::string remote_host;
  std::uint16_t remote_port = 0;
  static constexpr auto json_record() {
    return record<EnsureLoopback>("EnsureLoopback", field("remote_host", &EnsureLoopback::remote_host),
                                  field("remote_port", &EnsureLoopback::remote_port));
  }
};

struct AddForward {
  SshForwardRule rule;
  static constexpr auto json_record() { return record<AddForward>("AddForward", field("rule", &AddForward::rule)); }
};

struct RemoveForward {
  // Zero-initialised, like remote_port, so a default-constructed request never holds an
  // indeterminate value.
  std::uint64_t forward_id = 0;
  static constexpr auto json_record() {
    return record<RemoveForward>("RemoveForward", field("forward_id", &RemoveForward::forward_id));
  }
};

// These requests carry no fields and define no json_record, so only their alt entries below
// identify them.
struct ListForwards {};
struct TeardownForwards {};

struct SftpList {
  std::string path;
  static constexpr auto json_record() { return record<SftpList>("SftpList", field("path", &SftpList::path)); }
};

struct SftpOp {
  protocol::SftpOp op;
  static constexpr auto json_record() { return record<SftpOp>("SftpOp", field("op", &SftpOp::op)); }
};

struct SftpTransferStart {
  SftpTransferSpec spec;
  static constexpr auto json_record() {
    return record<SftpTransferStart>("SftpTransferStart", field("spec", &SftpTransferStart::spec));
  }
};

struct SftpTransferList {};

}  // namespace workspace_op

struct WorkspaceOp {
  using EnsureLoopback = workspace_op::EnsureLoopback;
  using AddForward = workspace_op::AddForward;
  using RemoveForward = workspace_op::RemoveForward;
  using ListForwards = workspace_op::ListForwards;
  using TeardownForwards = workspace_op::TeardownForwards;
  using SftpList = workspace_op::SftpList;
  using SftpOp = workspace_op::SftpOp;
  using SftpTransferStart = workspace_op::SftpTransferStart;
  using SftpTransferList = workspace_op::SftpTransferList;

  std::variant<EnsureLoopback, AddForward, RemoveForward, ListForwards, TeardownForwards, SftpList, SftpOp,
               SftpTransferStart, SftpTransferList>
      op;

  // Each alt pairs one alternative type with two names, a hyphenated one and the type's own record
  // name. Keep both in step with the struct when renaming it.
  static constexpr auto json_variants() {
    using base::json::alt;
    return base::json::variants<WorkspaceOp>(
        "WorkspaceOp", &WorkspaceOp::op, alt<EnsureLoopback>("ensure-loopback", "EnsureLoopback"),
        alt<AddForward>("add-forward", "AddForward"), alt<RemoveForward>("remove-forward", "RemoveForward"),
        alt<ListForwards>("list-forwards", "ListForwards"),
        alt<TeardownForwards>("teardown-forwards", "TeardownForwards"), alt<SftpList>("sftp-list", "SftpList"),
        alt<SftpOp>("sftp-op", "SftpOp"), alt<SftpTransferStart>("sftp-transfer-start", "SftpTransferStart"),
        alt<SftpTransferList>("sftp-transfer-list", "SftpTransferList"));
  }
};

}  // namespace orvane_core::daemon::protocol
