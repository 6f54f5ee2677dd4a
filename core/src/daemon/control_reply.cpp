#include "orvane_core/daemon/control_reply.h"

#include <array>

#include "orvane_core/daemon/control_request.h"

namespace orvane_core::daemon::control {
namespace {

using base::ErrorKind;

// Indexed by WireErrorKind; a missing git has no kind of its own.
constexpr std::array<ErrorKind, 12> ERROR_KINDS = {
    ErrorKind::NotFound,      ErrorKind::PermissionDenied, ErrorKind::AlreadyExists,     ErrorKind::InvalidInput,
    ErrorKind::NotADirectory, ErrorKind::IsADirectory,     ErrorKind::DirectoryNotEmpty, ErrorKind::FileTooLarge,
    ErrorKind::NotFound,      ErrorKind::TimedOut,         ErrorKind::ConnectionReset,   ErrorKind::Other};

template <class A>
constexpr std::size_t index_of() {
  using V = decltype(ReplyOk::ok);
  return []<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t found = 0;
    ((std::is_same_v<std::variant_alternative_t<I, V>, A> ? (void)(found = I) : (void)0), ...);
    return found;
  }
  (std::make_index_sequence<std::variant_size_v<V>>{});
}

struct TableRow {
  std::string_view request;
  AcceptedReply accepted;
};

constexpr AcceptedReply only(std::size_t variant) { return {Acceptance::Only, variant}; }
constexpr AcceptedReply any_success() { return {Acceptance::AnySuccess, 0}; }

constexpr std::array<TableRow, 17> ACCEPTED = {{
    {"machine_get", only(index_of<ReplyOk::MachineTree>())},
    {"workspace_tree", only(index_of<ReplyOk::WorkspaceTree>())},
    {"workspace_create", only(index_of<ReplyOk::WorkspaceTree>())},
    {"tab_create", only(index_of<ReplyOk::TabTree>())},
    {"workspace_attach", only(index_of<ReplyOk::Attached>())},
    {"gui_open", only(index_of<ReplyOk::Bool>())},
    {"agent_states", only(index_of<ReplyOk::AgentStates>())},
    {"routes", only(index_of<ReplyOk::Routes>())},
    {"status", only(index_of<ReplyOk::Status>())},
    {"workspace_remove", any_success()},
    {"tab_close", any_success()},
    {"pane_close", any_success()},
    {"workspace_rename", any_success()},
    {"workspace_detach", any_success()},
    {"tab_rename", any_success()},
    {"tab_move", any_success()},
    {"pane_split", any_success()},
}};

// Every row names a request of the catalogue, by its tag on the wire.
static_assert([] {
  constexpr auto requests = ControlRequest::json_variants();
  for (const TableRow& row : ACCEPTED) {
    bool known = false;
    for (std::string_view tag : requests.tags) known = known || tag == row.request;
    if (!known) return false;
  }
  return true;
}());

}  // namespace

ORVANE_ONE_OF_DEFINITIONS(ReplyOk);

base::ErrorKind error_kind(WireErrorKind kind) { return ERROR_KINDS[static_cast<std::size_t>(kind)]; }

base::Error to_error(WireError error) { return base::Error(error_kind(error.kind), std::move(error.msg)); }

AcceptedReply accepted_reply(std::string_view request_wire_name) {
  for (const TableRow& row : ACCEPTED)
    if (row.request == request_wire_name) return row.accepted;
  return {};
}

bool accepts(std::string_view request_wire_name, const ReplyOk& reply) {
  AcceptedReply accepted = accepted_reply(request_wire_name);
  if (accepted.acceptance == Acceptance::Only) return reply.ok.index() == accepted.variant;
  return true;
}

}  // namespace orvane_core::daemon::control
