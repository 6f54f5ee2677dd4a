/*
 * Serves one pane connection. Its first frame either hands the connection to the route code or
 * decodes as a client request. The request is journaled, matched by name against the fault file,
 * and answered through reply, which prefers a canned payload and otherwise lets send_reply apply
 * the fault. Spawn and Observe go on to make the connection a watcher of the pane and read its
 * typing in stream; other requests get at most one answer, and the connection ends.
 */
#include "pane_service.h"

#include <string>

#include "canned.h"
#include "faults.h"
#include "journal.h"
#include "orvane_core/base/record.h"
#include "orvane_core/daemon/client_msg.h"
#include "orvane_core/daemon/daemon_msg.h"
#include "orvane_core/daemon/router.h"
#include "pane_procs.h"
#include "replay_faults.h"
#include "routes.h"

namespace standin {

namespace base = orvane_core::base;
using protocol::ClientMsg;
using protocol::DaemonMsg;

namespace {

// Cuts the debug text at its first space, '(' or '{', so a text such as "Kill {…}" gives "Kill".
std::string request_name(const ClientMsg& message) {
  std::string text = base::json::debug_text(message);
  auto end = text.find_first_of(" ({");
  return end == std::string::npos ? text : text.substr(0, end);
}

DaemonMsg error(std::string text) { return DaemonMsg{DaemonMsg::Error{std::move(text)}}; }

// After spawn or observe the connection streams the pane; what the client
// sends meanwhile is typing, resizing, detaching or killing.
void stream(Server& server, int fd, const std::shared_ptr<Pane>& pane) {
  // Runs until a frame cannot be read; a frame that does not decode is skipped rather than ending
  // the stream.
  for (;;) {
    auto frame = protocol::read_frame(fd);
    if (!frame) break;
    auto message = ClientMsg::from_frame(frame->kind, std::move(frame->payload));
    if (!message) continue;
    journal(base::json::debug_text(*message));
    if (auto* input = std::get_if<ClientMsg::Input>(&message->msg)) {
      (void)pane->input(input->value);
    } else if (auto* send = std::get_if<ClientMsg::SendInput>(&message->msg)) {
      // SendInput may address any pane, not only the streamed one; an unknown id is ignored.
      if (auto target = server.panes.find(send->pane_id)) (void)target->input(send->bytes);
    } else if (auto* resize = std::get_if<ClientMsg::Resize>(&message->msg)) {
      pane->resize(resize->value);
    } else if (std::holds_alternative<ClientMsg::Detach>(message->msg)) {
      break;
    } else if (auto* kill = std::get_if<ClientMsg::Kill>(&message->msg)) {
      server.panes.kill(kill->pane_id);
      break;
    }
  }
  // Removed so that pump stops writing to this descriptor, which closes when the connection is
  // dropped after stream returns.
  pane->unwatch(fd);
}

}  // namespace

void serve_pane_connection(Server& server, base::UniqueFd connection) {
  const int fd = connection.get();
  // The fault file is read anew for each connection, so a test may change it between connections.
  if (read_faults(server.config_dir).for_request("pane").mode == "deaf") {
    journal("pane connection left unread");
    wait_for_hang_up(fd);
    return;
  }
  auto frame = protocol::read_frame(fd);
  if (!frame) return;
  // A route header hands the whole connection, with its payload, to the route code.
  if (frame->kind == orvane_core::daemon::router::ROUTE_HEADER_KIND) {
    serve_route(server, std::move(connection), std::move(frame->payload));
    return;
  }
  auto message = ClientMsg::from_frame(frame->kind, std::move(frame->payload));
  if (!message) {
    journal("undecodable request: " + message.error().message());
    // A request that does not decode is answered with an error, and the connection ends.
    send_bytes(fd, frame_bytes(error(message.error().message())));
    return;
  }
  journal(base::json::debug_text(*message));
  const std::string name = request_name(*message);
  const Faults faults = read_faults(server.config_dir);
  const Fault fault = faults.for_request(name);
  auto reply = [&](const DaemonMsg& answer) {
    // A canned payload replaces the answer's; its kind comes from canned_kind.
    if (auto canned = canned_reply(server.config_dir, name, fault)) {
      send_bytes(fd, frame_bytes(canned_kind(name, answer), *canned));
      return Sent::Continue;
    }
    return send_reply(fd, answer, name, fault);
  };

  std::visit(
      [&](auto& request) {
        using R = std::decay_t<decltype(request)>;
        if constexpr (std::is_same_v<R, ClientMsg::List>) {
          reply(DaemonMsg{DaemonMsg::PaneList{server.panes.list()}});
        } else if constexpr (std::is_same_v<R, ClientMsg::Version>) {
          reply(DaemonMsg{DaemonMsg::Version{{1, "standin", {"handoff"}, server.instance}}});
        } else if constexpr (std::is_same_v<R, ClientMsg::QueryProcs>) {
          auto pane = server.panes.find(request.pane_id);
          if (!pane) reply(error("no pane " + std::to_string(request.pane_id)));
          else reply(DaemonMsg{DaemonMsg::Procs{read_pane_procs(pane->pid())}});
        } else if constexpr (std::is_same_v<R, ClientMsg::SendInput>) {
          auto pane = server.panes.find(request.pane_id);
          if (!pane || !pane->input(request.bytes)) reply(error("no pane " + std::to_string(request.pane_id)));
          else reply(DaemonMsg{DaemonMsg::InputAck{request.pane_id}});
        } else if constexpr (std::is_same_v<R, ClientMsg::Kill>) {
          // crash aborts before the kill; Kill otherwise gets no answer.
          if (fault.mode == "crash") std::abort();
          server.panes.kill(request.pane_id);
        } else if constexpr (std::is_same_v<R, ClientMsg::Spawn>) {
          const protocol::OwnedSpawn& s = request.value;
          // faults.exit_code, set by an "exit-code" line, is handed on as the pane's exit
          // override.
          auto pane = server.panes.spawn(SpawnRequest{s.cwd, s.size, s.shell, s.owner}, faults.exit_code);
          if (!pane) {
            reply(error(pane.error().message()));
            return;
          }
          DaemonMsg spawned{DaemonMsg::Spawned{(*pane)->id()}};
          // With no fault, Spawned goes out inside watch_from_start, ahead of the history. With a
          // fault, reply applies it, and Drop ends the connection.
          if (fault.mode.empty()) {
            // Announced under the pane's lock, so no output can come first or be lost.
            (*pane)->watch_from_start(fd, frame_bytes(spawned));
          } else {
            if (reply(spawned) == Sent::Drop) return;
            (*pane)->watch_from_start(fd, {});
          }
          stream(server, fd, *pane);
        } else if constexpr (std::is_same_v<R, ClientMsg::Observe>) {
          auto pane = server.panes.find(request.pane_id);
          if (!pane) {
            reply(error("no pane " + std::to_string(request.pane_id)));
            return;
          }
          // A replay fault answers the whole Observe itself.
          if (served_fault_replay(fd, fault)) return;
          if (!fault.mode.empty()) {
            // Faults stand in for the first frame of the replay.
            if (reply(DaemonMsg{DaemonMsg::Size{request.size}}) == Sent::Drop) return;
          }
          // replay set: the new watcher is first sent Size and Snapshot frames of the history,
          // then live output.
          pane->watch(fd, {}, true);
          stream(server, fd, pane);
        } else if constexpr (std::is_same_v<R, ClientMsg::Handoff>) {
          if (!fault.mode.empty()) {
            // Any fault on Handoff answers InputAck 0, and no hand-off is made.
            reply(DaemonMsg{DaemonMsg::InputAck{0}});
            return;
          }
          // hand_off returns only if exec failed, so its error text is the only answer that can go
          // out.
          std::string failure = server.hand_off(request.path);
          reply(error("hand-off failed: " + failure));
        } else if constexpr (std::is_same_v<R, ClientMsg::Shutdown>) {
          // Shutdown gets no answer.
          server.shutdown();
        } else if constexpr (std::is_same_v<R, ClientMsg::Detach>) {
          // Nothing is attached on a fresh connection.
        } else {
          reply(error("the stand-in server does not serve " + name));
        }
      },
      message->msg);
}

}  // namespace standin
