#pragma once
// Which success the client takes for each control request it sends: its
// contract with the server. The client's calls are held to this table when
// they are compiled, so none can take a reply that it does not list.

#include <array>
#include <cstddef>
#include <optional>

#include "orvane_core/base/one_of.h"
#include "orvane_core/daemon/control_reply.h"
#include "orvane_core/daemon/control_request.h"

namespace orvane_core::daemon::control {

template <class Request>
inline constexpr std::size_t request_index = base::alternative_index_v<Request, decltype(ControlRequest::req)>;
template <class Reply>
inline constexpr std::size_t reply_index = base::alternative_index_v<Reply, decltype(ReplyOk::ok)>;

// One request's row: the one success that carries what a call uses, and
// whether a call that uses nothing of the reply takes any success. A request
// without a row takes nothing: the client does not send it.
struct AcceptedReply {
  std::size_t request = 0;              // its position in ControlRequest::req
  std::optional<std::size_t> carrying;  // its position in ReplyOk::ok
  bool any_success = false;
};

namespace accepted {
template <class Request, class Reply>
constexpr AcceptedReply only() {
  return {request_index<Request>, reply_index<Reply>, false};
}
template <class Request>
constexpr AcceptedReply any_success() {
  return {request_index<Request>, std::nullopt, true};
}
}  // namespace accepted

inline constexpr std::array ACCEPTED_REPLIES = {
    accepted::only<ControlRequest::MachineGet, ReplyOk::MachineTree>(),
    accepted::only<ControlRequest::WorkspaceTree, ReplyOk::WorkspaceTree>(),
    accepted::only<ControlRequest::WorkspaceCreate, ReplyOk::WorkspaceTree>(),
    // The tab command needs the new tab's record; new and run need nothing of it.
    AcceptedReply{request_index<ControlRequest::TabCreate>, reply_index<ReplyOk::TabTree>, true},
    accepted::only<ControlRequest::WorkspaceAttach, ReplyOk::Attached>(),
    accepted::only<ControlRequest::GuiOpen, ReplyOk::Bool>(),
    accepted::only<ControlRequest::AgentStates, ReplyOk::AgentStates>(),
    accepted::only<ControlRequest::Routes, ReplyOk::Routes>(),
    accepted::only<ControlRequest::Status, ReplyOk::Status>(),
    // A removal answers with the panes it leaves to be hung up.
    accepted::only<ControlRequest::WorkspaceRemove, ReplyOk::Panes>(),
    accepted::only<ControlRequest::TabClose, ReplyOk::Panes>(),
    accepted::only<ControlRequest::PaneClose, ReplyOk::Panes>(),
    accepted::any_success<ControlRequest::WorkspaceRename>(),
    accepted::any_success<ControlRequest::WorkspaceDetach>(),
    accepted::any_success<ControlRequest::TabRename>(),
    accepted::any_success<ControlRequest::TabMove>(),
    accepted::any_success<ControlRequest::PaneSplit>(),
};

// The row of the request at that position in ControlRequest::req.
constexpr std::optional<AcceptedReply> accepted_reply(std::size_t request) {
  for (const AcceptedReply& row : ACCEPTED_REPLIES) {
    if (row.request == request) return row;
  }
  return std::nullopt;
}

static_assert(
    [] {
      for (std::size_t i = 0; i < ACCEPTED_REPLIES.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          if (ACCEPTED_REPLIES[i].request == ACCEPTED_REPLIES[j].request) return false;
        }
      }
      return true;
    }(),
    "a request has one row");

// Whether the client sends `Request` at all.
template <class Request>
inline constexpr bool is_sent = accepted_reply(request_index<Request>).has_value();
// Whether a call of `Request` may take `Reply` for what it uses.
template <class Request, class Reply>
inline constexpr bool accepts_reply = [] {
  constexpr std::optional<AcceptedReply> row = accepted_reply(request_index<Request>);
  return row && row->carrying == reply_index<Reply>;
}();
// Whether a call of `Request` that uses nothing of the reply takes any success.
template <class Request>
inline constexpr bool accepts_any_success = [] {
  constexpr std::optional<AcceptedReply> row = accepted_reply(request_index<Request>);
  return row && row->any_success;
}();

}  // namespace orvane_core::daemon::control
