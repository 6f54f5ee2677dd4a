/*
 * Models a server's answer to one control request as ControlReply, a variant of Ok, which wraps a
 * ReplyOk, and Err, which wraps a WireError. ReplyOk's alternatives come from the ORVANE_REPLY_OKS
 * list. That list is expanded into member aliases, the variant itself and its JSON alternatives,
 * so the list's order is the variant's order. Adding a success means adding its struct in `reply`
 * and one list entry. An error carries a WireErrorKind, which error_kind and to_error turn into
 * the caller's base error; whole-text readers, a compact writer and debug-text helpers close the
 * file.
 */
#pragma once
// A server's answer to one control request: a success carrying one of the
// `ReplyOk` payloads, or a wire error with its kind and message.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvane_core/base/box.h"
#include "orvane_core/base/error.h"
#include "orvane_core/base/one_of.h"
#include "orvane_core/base/record.h"
#include "orvane_core/core/machine.h"
#include "orvane_core/daemon/control_records.h"
#include "orvane_core/daemon/procs.h"

namespace orvane_core::daemon::control {

// The kinds a wire error can have. A default-constructed WireError takes Other.
enum class WireErrorKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  FileTooLarge,
  GitUnavailable,
  TimedOut,
  ConnectionReset,
  Other,
};

// Gives the JSON layer the spelling table for WireErrorKind. Each of the twelve rows pairs one
// enumerator with a snake_case tag and a CamelCase name, so a new enumerator needs its own row
// here.
constexpr auto json_enum(WireErrorKind) {
  using base::json::EnumEntry;
  using K = WireErrorKind;
  return base::json::unit_enum<K>(
      "WireErrorKind", std::array{EnumEntry<K>{K::NotFound, "not_found", "NotFound"},
                                  EnumEntry<K>{K::PermissionDenied, "permission_denied", "PermissionDenied"},
                                  EnumEntry<K>{K::AlreadyExists, "already_exists", "AlreadyExists"},
                                  EnumEntry<K>{K::InvalidInput, "invalid_input", "InvalidInput"},
                                  EnumEntry<K>{K::NotADirectory, "not_a_directory", "NotADirectory"},
                                  EnumEntry<K>{K::IsADirectory, "is_a_directory", "IsADirectory"},
                                  EnumEntry<K>{K::DirectoryNotEmpty, "directory_not_empty", "DirectoryNotEmpty"},
                                  EnumEntry<K>{K::FileTooLarge, "file_too_large", "FileTooLarge"},
                                  EnumEntry<K>{K::GitUnavailable, "git_unavailable", "GitUnavailable"},
                                  EnumEntry<K>{K::TimedOut, "timed_out", "TimedOut"},
                                  EnumEntry<K>{K::ConnectionReset, "connection_reset", "ConnectionReset"},
                                  EnumEntry<K>{K::Other, "other", "Other"}});
}

// The error kind a caller receives for a wire error kind.
base::ErrorKind error_kind(WireErrorKind kind);

// An error as it travels: a kind and a free-text message. The defaulted equality compares both
// members, so two errors of the same kind with different messages are unequal.
struct WireError {
  WireErrorKind kind = WireErrorKind::Other;
  std::string msg;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<WireError>("WireError", field("kind", &WireError::kind), field("msg", &WireError::msg));
  }
  friend bool operator==(const WireError&, const WireError&) = default;
};

// The caller's error: the kind from the table, the message moved unchanged.
base::Error to_error(WireError error);

namespace reply {

using base::json::field;
using base::json::record;

// Unit and Pong carry no data; which alternative ReplyOk holds is the whole answer.
struct Unit {};
struct Pong {};
// This and each other struct flagged json_newtype wraps exactly one member, `value`. That gives a
// payload type its own alternative in ReplyOk, even when another alternative holds the same type.
struct Entries {
  static constexpr bool json_newtype = true;
  std::vector<Entry> value;
};
// Names control::Meta in full because, inside this struct, the bare name Meta refers to the struct
// itself, not to the alias imported from host.
struct Meta {
  static constexpr bool json_newtype = true;
  control::Meta value;
};
struct Bool {
  static constexpr bool json_newtype = true;
  bool value = false;
};
struct Path {
  static constexpr bool json_newtype = true;
  std::string value;
};
// Unlike Path, the value here may be absent.
struct OptPath {
  static constexpr bool json_newtype = true;
  std::optional<std::string> value;
};
// Holds the same control::Meta as Meta, but as a record with a named `meta` field rather than a
// newtype, so its JSON form differs from Meta's.
struct FileMeta {
  control::Meta meta;
  static constexpr auto json_record() { return record<FileMeta>("FileMeta", field("meta", &FileMeta::meta)); }
};
struct Hits {
  static constexpr bool json_newtype = true;
  std::vector<SearchHit> value;
};
// Qualified as control::Output for the same reason as Meta: the struct's own name hides the alias.
struct Output {
  static constexpr bool json_newtype = true;
  control::Output value;
};
struct WatchId {
  static constexpr bool json_newtype = true;
  std::uint64_t value = 0;
};
struct Shells {
  static constexpr bool json_newtype = true;
  ShellInventory value;
};
// A record with one optional field, took_over_from, rather than a newtype.
struct Attached {
  std::optional<std::string> took_over_from;
  static constexpr auto json_record() {
    return record<Attached>("Attached", field("took_over_from", &Attached::took_over_from));
  }
};
// The three tree replies hold their payload through base::Box, not directly as a member.
struct MachineTree {
  static constexpr bool json_newtype = true;
  base::Box<core::machine::Machine> value;
};
struct WorkspaceTree {
  static constexpr bool json_newtype = true;
  base::Box<core::machine::Workspace> value;
};
struct TabTree {
  static constexpr bool json_newtype = true;
  base::Box<core::machine::Tab> value;
};
struct Panes {
  static constexpr bool json_newtype = true;
  std::vector<std::uint64_t> value;
};
struct AgentStates {
  static constexpr bool json_newtype = true;
  std::vector<PaneAgentState> value;
};
struct PaneProcs {
  static constexpr bool json_newtype = true;
  protocol::PaneProcs value;
};
struct Routes {
  static constexpr bool json_newtype = true;
  std::vector<RouteInfo> value;
};
struct Status {
  static constexpr bool json_newtype = true;
  ServerStatus value;
};

}  // namespace reply

// Every success once, in the order of the variant: its type in `reply`, whose
// name is its name in messages, and its tag on the wire.
#define ORVANE_REPLY_OKS(X)          \
  X(Unit, "unit")                    \
  X(Pong, "pong")                    \
  X(Entries, "entries")              \
  X(Meta, "meta")                    \
  X(Bool, "bool")                    \
  X(Path, "path")                    \
  X(OptPath, "opt_path")             \
  X(FileMeta, "file_meta")           \
  X(Hits, "hits")                    \
  X(Output, "output")                \
  X(WatchId, "watch_id")             \
  X(Shells, "shells")                \
  X(Attached, "attached")            \
  X(MachineTree, "machine_tree")     \
  X(WorkspaceTree, "workspace_tree") \
  X(TabTree, "tab_tree")             \
  X(Panes, "panes")                  \
  X(AgentStates, "agent_states")     \
  X(PaneProcs, "pane_procs")         \
  X(Routes, "routes")                \
  X(Status, "status")

// Holds exactly one success. ORVANE_ALIAS expands each list entry into a member alias, so
// ReplyOk::Path names reply::Path.
struct ReplyOk {
#define ORVANE_ALIAS(Type, ...) using Type = reply::Type;
  ORVANE_REPLY_OKS(ORVANE_ALIAS)
#undef ORVANE_ALIAS

  ORVANE_ONE_OF_VARIANT(ORVANE_REPLY_OKS) ok;
  ORVANE_ONE_OF(ReplyOk, ok);

  // ORVANE_JSON_ALT adds one alternative per entry of ORVANE_REPLY_OKS after the member pointer,
  // keeping the list's order.
  static constexpr auto json_variants() {
    return base::json::variants<ReplyOk>("ReplyOk", &ReplyOk::ok ORVANE_REPLY_OKS(ORVANE_JSON_ALT));
  }

  // Returns a pointer to the held success if it has type A, else null; it never throws. For a
  // reply holding reply::Bool, get<Bool>() points at it and get<Path>() is null.
  template <class A>
  const A* get() const {
    return std::get_if<A>(&ok);
  }
  // The mutable twin, so a caller can change or move out the payload in place.
  template <class A>
  A* get() {
    return std::get_if<A>(&ok);
  }
};

namespace reply {
// Ok and Err are newtypes so that ControlReply's variant has two distinct alternatives, one per
// outcome.
struct Ok {
  static constexpr bool json_newtype = true;
  ReplyOk value;
};
struct Err {
  static constexpr bool json_newtype = true;
  WireError value;
};
}  // namespace reply

// Exactly one outcome per reply. On the wire, Ok is tagged "ok" and Err is tagged "err".
struct ControlReply {
  using Ok = reply::Ok;
  using Err = reply::Err;
  std::variant<Ok, Err> result;

  static constexpr auto json_variants() {
    using base::json::alt;
    return base::json::variants<ControlReply>("ControlReply", &ControlReply::result, alt<Ok>("ok", "Ok"),
                                              alt<Err>("err", "Err"));
  }

  // Moves the success payload into a new Ok reply.
  static ControlReply ok(ReplyOk value) { return ControlReply{Ok{std::move(value)}}; }
  // Builds an Err from its parts. For example, err(WireErrorKind::NotFound, "gone") holds
  // Err{WireError{NotFound, "gone"}}.
  static ControlReply err(WireErrorKind kind, std::string msg) {
    return ControlReply{Err{WireError{kind, std::move(msg)}}};
  }
};

// Reads one reply from a whole JSON text; only white space may surround it.
// A failure is invalid data with the reader's message.
base::Result<ControlReply> from_json(std::span<const std::uint8_t> text);
// The same reading as the byte-span overload, for text already held as a string view.
base::Result<ControlReply> from_json(std::string_view text);
// Compact JSON text of a reply, as a server writes it.
base::Result<std::string> reply_to_json(const ControlReply& reply);

// One debug text for each layer of a reply: the success, the error and the whole reply.
std::string debug_text(const ReplyOk& reply);
std::string debug_text(const WireError& error);
std::string debug_text(const ControlReply& reply);
void append_debug(std::string& out, const ControlReply& reply);

}  // namespace orvane_core::daemon::control
