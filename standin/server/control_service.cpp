/*
 * Serves one control connection. The handshake reads a HELLO, builds a ControlPeer and answers
 * with HelloOk, unless the "hello" fault line diverts it. The peer is then registered for pushed
 * events, and each request frame is answered in turn. The layout answers first; answer_server
 * covers ping, routes, status and desktop-open; scripted agent states are then appended. A canned
 * file or the request's fault mode decides what actually goes out. Faults are read once per
 * connection, so editing the fault file affects only later connections.
 */
#include "control_service.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "agent_states.h"
#include "canned.h"
#include "faults.h"
#include "journal.h"
#include "links.h"
#include "orvane_core/daemon/control_frame.h"
#include "orvane_core/daemon/protocol.h"

namespace standin {

namespace base = orvane_core::base;
namespace control = orvane_core::daemon::control;
using control::ControlClientMsg;
using control::ControlEvent;
using control::ControlReply;
using control::ControlRequest;
using control::ReplyOk;
using control::WireErrorKind;

namespace {

// The pane protocol this stand-in's server would speak.
constexpr std::uint32_t PROTOCOL_VERSION = 6;
constexpr const char* BUILD = "standin";

// A fault mode with one of these names turns any reply into an error of that kind, so "not_found"
// gives a NotFound error.
constexpr std::array<std::pair<std::string_view, WireErrorKind>, 12> WIRE_ERRORS{{
    {"not_found", WireErrorKind::NotFound},
    {"permission_denied", WireErrorKind::PermissionDenied},
    {"already_exists", WireErrorKind::AlreadyExists},
    {"invalid_input", WireErrorKind::InvalidInput},
    {"not_a_directory", WireErrorKind::NotADirectory},
    {"is_a_directory", WireErrorKind::IsADirectory},
    {"directory_not_empty", WireErrorKind::DirectoryNotEmpty},
    {"file_too_large", WireErrorKind::FileTooLarge},
    {"git_unavailable", WireErrorKind::GitUnavailable},
    {"timed_out", WireErrorKind::TimedOut},
    {"connection_reset", WireErrorKind::ConnectionReset},
    {"other", WireErrorKind::Other},
}};

// A body written by hand, for the faults that the encoder refuses to make.
std::string body(std::uint64_t id, const std::string& json, const std::string& extra = {}) {
  // The body is the id as 8 little-endian bytes, the JSON length as 4 little-endian bytes, the
  // JSON, then `extra`, which the length does not count. For id 5 and "{}" that is 05 00 00 00 00
  // 00 00 00, then 02 00 00 00, then "{}".
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>(id >> (8 * i));
  const auto n = static_cast<std::uint32_t>(json.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i));
  return out + json + extra;
}

control::ControlHelloOk hello_ok(const Server& server) {
  // An unset or empty HOME is reported as "/".
  const char* home = std::getenv("HOME");
  return {control::CONTROL_VERSION,   PROTOCOL_VERSION, BUILD,          "/",
          home && *home ? home : "/", {"handoff"},      server.instance};
}

// One of each event, as a test of the client's event stream wants them.
std::vector<ControlEvent> every_event() {
  namespace event = control::event;
  namespace delta = orvane_core::core::machine::delta;
  auto status = base::json::Value::object();
  status.push("state", base::json::Value::string("working"));
  status.push("tool", base::json::Value::string("edit"));
  // Each call makes a fresh random workspace id, shared by the Preempted and Layout events.
  const std::string ws = orvane_core::core::machine::WorkspaceId::new_random().to_string();
  return {ControlEvent{event::Watch{1, {"/tmp/watched"}}},
          ControlEvent{event::WatchOverflow{1}},
          ControlEvent{event::GitChunk{2, {'o', 'k'}}},
          ControlEvent{event::GitEnd{2, 0, false}},
          ControlEvent{event::PaneExited{7, 3}},
          ControlEvent{event::AgentStatus{7, std::move(status)}},
          ControlEvent{event::Preempted{ws, "elsewhere"}},
          ControlEvent{event::GuiOpen{"/tmp", std::nullopt}},
          ControlEvent{event::Layout{ws, {delta::WorkspaceTouched{1}}}},
          ControlEvent{event::LayoutResync{}}};
}

// The requests that concern the server rather than the layout.
ControlReply answer_server(Server& server, const ControlRequest& request) {
  if (request.is_ping()) return ControlReply::ok(ReplyOk{ReplyOk::Pong{}});
  if (std::holds_alternative<ControlRequest::Routes>(request.req)) {
    std::vector<control::RouteInfo> routes;
    // There is one route per link in the configuration directory, with that link's received and
    // sent counters as they are at this moment.
    for (const Link& link : read_links(server.config_dir)) {
      const LinkCounters& traffic = server.link_traffic.of(link.key);
      routes.push_back({link.key, link.kind, link.connected, traffic.rx.load(), traffic.tx.load()});
    }
    return ControlReply::ok(ReplyOk{ReplyOk::Routes{std::move(routes)}});
  }
  if (std::holds_alternative<ControlRequest::Status>(request.req)) {
    // Uptime counts from server.started on the steady clock and is truncated to whole seconds.
    auto up = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - server.started);
    control::ServerStatus status{static_cast<std::uint32_t>(::getpid()),
                                 static_cast<std::uint64_t>(up.count()),
                                 server.panes.list().size(),
                                 control::CONTROL_VERSION,
                                 PROTOCOL_VERSION,
                                 BUILD,
                                 server.control_socket.string()};
    return ControlReply::ok(ReplyOk{ReplyOk::Status{std::move(status)}});
  }
  if (auto* open = std::get_if<ControlRequest::GuiOpen>(&request.req)) {
    // Taken when a desktop client is connected to hear it.
    std::size_t heard = server.control_peers.push(ControlEvent{control::event::GuiOpen{open->path, open->workspace}},
                                                  [](const ControlPeer& peer) { return peer.gui(); });
    // The reply is true only if at least one desktop client got the event.
    return ControlReply::ok(ReplyOk{ReplyOk::Bool{heard > 0}});
  }
  // Any other request that the layout left unanswered becomes an Other error naming the request.
  return ControlReply::err(WireErrorKind::Other,
                           "the stand-in server does not serve " + std::string(request.wire_name()));
}

// Sends the reply as the request's fault mode says; false when the
// connection is to end.
bool send_reply(ControlPeer& peer, std::uint64_t id, const std::string& name, ControlReply reply, const Fault& fault) {
  const std::string& mode = fault.mode;
  // There is no break, but the names are distinct, so at most one of them replaces the reply,
  // whatever the reply was.
  for (const auto& [wire, kind] : WIRE_ERRORS) {
    if (mode == wire) reply = ControlReply::err(kind, "the stand-in refuses " + name);
  }
  // The reply becomes a well-formed Ok of a variant that does not fit the request.
  if (mode == "wrong-variant") reply = ControlReply::ok(ReplyOk{ReplyOk::Pong{}});
  // Encoding happens before any mode is checked, so a reply that fails to encode ends the
  // connection, even under "never".
  auto frame = control::encode_reply(id, reply);
  if (!frame) return false;
  const std::string bytes = wire_bytes(*frame);
  auto json = control::reply_to_json(reply);
  // Under "never" the request stays unanswered, but the connection goes on.
  if (mode == "never") return true;
  if (mode == "late") {
    // The delay is fault.number milliseconds, or 2000 when that is not positive. The detached
    // thread holds the peer through shared_from_this, so the write can land after this
    // connection's loop has ended.
    auto gap = std::chrono::milliseconds(fault.number > 0 ? fault.number : 2000);
    std::thread([peer = peer.shared_from_this(), bytes, gap, id] {
      std::this_thread::sleep_for(gap);
      (void)peer->send(bytes);
      journal("control late answer to request " + std::to_string(id) + " sent");
    }).detach();
    return true;
  }
  if (mode == "close-mid-frame") {
    (void)peer.send(bytes.substr(0, bytes.size() / 2));
    return false;
  }
  if (mode == "unknown-id") {
    // The reply goes out under an id 1000 past the real one, for example 1007 for request 7.
    auto other = control::encode_reply(id + 1000, reply);
    return other && peer.send(*other);
  }
  // These hand-built bodies bypass the encoder. A reply without JSON goes out with an empty string
  // in its place.
  if (mode == "id-zero") return peer.send(frame_bytes(control::KIND_BODY, body(0, json ? *json : "")));
  if (mode == "trailing") return peer.send(frame_bytes(control::KIND_BODY, body(id, json ? *json : "", "xyz")));
  if (mode == "unknown-error") {
    return peer.send(
        frame_bytes(control::KIND_BODY, body(id, R"({"err":{"kind":"meltdown","msg":"the stand-in melted"}})")));
  }
  // The ten events of every_event are sent in place of a reply, and then the connection ends.
  if (mode == "push-events") {
    for (const ControlEvent& event : every_event()) (void)peer.send(event);
    return false;
  }
  if (mode == "announce-max") {
    // A valid length, so the client sets out to hold the whole frame.
    const auto n = static_cast<std::uint32_t>(control::MAX_FRAME);
    (void)peer.send(std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                                static_cast<char>(n >> 24), static_cast<char>(control::KIND_BODY)});
    // Only the header goes out, never a payload, and the server then reads until the client
    // closes.
    wait_for_close(peer.fd());
    return false;
  }
  // An empty or unknown mode sends the reply as encoded.
  return peer.send(bytes);
}

// Four watch events of one path each, `mib` (60) MiB of the letters a, b, c
// and d in turn, each journaled once written whole; then the connection
// closes. A client that stops reading holds the writes back.
void push_huge_events(ControlPeer& peer, long long mib) {
  // A mib of zero or below means 60, and the shift turns MiB into bytes, so 60 << 20 is 62914560.
  const std::size_t size = static_cast<std::size_t>(mib > 0 ? mib : 60) << 20;
  for (int i = 0; i < 4; ++i) {
    const ControlEvent event{control::event::Watch{static_cast<std::uint64_t>(i + 1), {std::string(size, 'a' + i)}}};
    // A failed write stops the series, so only events that were written whole get a journal line.
    if (!peer.send(event)) return;
    journal("control huge event " + std::to_string(i + 1) + " of 4 sent");
  }
}

// The handshake, with its faults; the peer when the connection goes on.
std::shared_ptr<ControlPeer> handshake(Server& server, base::UniqueFd connection, const Fault& fault) {
  // The descriptor is kept here because the connection is moved into the peer below.
  const int fd = connection.get();
  auto frame = orvane_core::daemon::protocol::read_frame(fd);
  // A read or decode failure, or a first message other than HELLO, ends the connection without a
  // reply.
  if (!frame) return nullptr;
  auto message = ControlClientMsg::from_frame(frame->kind, frame->payload);
  auto* hello = message ? std::get_if<ControlClientMsg::Hello>(&message->msg) : nullptr;
  if (!hello) {
    journal("control: no HELLO first");
    return nullptr;
  }
  // The token stands for the client's attachments: it stays out of the journal.
  journal("control HELLO v" + std::to_string(hello->value.control_version) + " from " + hello->value.client_hostname +
          (hello->value.gui ? " (gui)" : ""));
  // From here on, every write, faulty or not, goes through the peer's locked send.
  auto peer = std::make_shared<ControlPeer>(std::move(connection), hello->value.client_token,
                                            hello->value.client_hostname, hello->value.gui);
  control::ControlHelloOk answer = hello_ok(server);
  const std::string& mode = fault.mode;
  // Under "silent" no answer is sent, and the server waits for the client to give up.
  if (mode == "silent") {
    wait_for_close(fd);
    return nullptr;
  }
  if (mode == "event-first") {
    (void)peer->send(ControlEvent{control::event::LayoutResync{}});
    wait_for_close(fd);
    return nullptr;
  }
  // The control version announced becomes fault.number, or 8 when that is not positive, in place
  // of the real one.
  if (mode == "version") answer.control_version = static_cast<std::uint32_t>(fault.number > 0 ? fault.number : 8);
  auto ok = control::encode_hello_ok(answer);
  if (!ok || !peer->send(*ok)) return nullptr;
  // The same HelloOk is sent a second time, after the first one has gone out.
  if (mode == "twice") (void)peer->send(*ok);
  if (mode == "deaf") {
    journal("control connection left unread");
    wait_for_hang_up(fd);
    return nullptr;
  }
  if (mode == "bad-event") {
    // Framed as an event, but no event has that name.
    (void)peer->send(frame_bytes(control::KIND_CANCEL_OR_EVENT, body(0, R"({"bell":{}})")));
    wait_for_close(fd);
    return nullptr;
  }
  // This mode and every other mode here that returns nullptr ends the connection before the peer
  // is registered for pushes.
  if (mode == "huge-events") {
    push_huge_events(*peer, fault.number);
    return nullptr;
  }
  if (mode == "flood") {
    // Each write waits for room, so a client that reads slowly holds this back.
    const long long count = fault.number > 0 ? fault.number : 100'000;
    for (long long i = 0; i < count; ++i) {
      if (!peer->send(ControlEvent{control::event::PaneExited{static_cast<std::uint64_t>(i), 0}})) break;
    }
    journal("control flood of " + std::to_string(count) + " events sent");
    return nullptr;
  }
  return peer;
}

}  // namespace

void serve_control_connection(Server& server, base::UniqueFd connection) {
  // Faults are read afresh for each connection, as on the pane side.
  const Faults faults = read_faults(server.config_dir);
  // The handshake follows the fault line named "hello".
  std::shared_ptr<ControlPeer> peer = handshake(server, std::move(connection), faults.for_request("hello"));
  if (!peer) return;
  // Only a peer that got through the handshake and its faults joins the push list.
  server.control_peers.add(peer);
  // From here on the peer hears every push: tests wait for this line.
  journal("control pushes to " + peer->hostname());
  for (;;) {
    auto frame = orvane_core::daemon::protocol::read_frame(peer->fd());
    if (!frame) break;
    auto message = ControlClientMsg::from_frame(frame->kind, frame->payload);
    if (!message) {
      journal("control: undecodable frame: " + message.error().message());
      break;
    }
    journal("control " + control::debug_text(*message));
    const ControlRequest* request = nullptr;
    std::uint64_t id = 0;
    // Plain requests and blob requests both carry an id and a request; any other message gets no
    // answer.
    if (auto* plain = std::get_if<ControlClientMsg::Request>(&message->msg)) {
      request = &plain->request;
      id = plain->req_id;
    } else if (auto* blob = std::get_if<ControlClientMsg::RequestBlob>(&message->msg)) {
      request = &blob->request;
      id = blob->req_id;
    }
    if (!request) continue;  // a cancel is only journaled: every answer here is immediate
    const std::string name(request->wire_name());
    // The layout answers first, and only requests it leaves unanswered go to answer_server, so
    // `reply` always holds a value below.
    std::optional<ControlReply> reply = server.layout.handle(*request, *peer);
    if (!reply) reply = answer_server(server, *request);
    // Scripted agent states are appended before the fault applies, so an error mode or a canned
    // file still replaces them.
    add_scripted_agent_states(server.config_dir, *reply);
    const Fault fault = faults.for_request(name);
    // Under the "canned" mode the file's bytes take the place of the reply's JSON, framed under
    // the request's id. A missing file falls back to send_reply, which sends the reply normally
    // because it does not know that mode.
    if (auto canned = canned_reply(server.config_dir, name, fault)) {
      if (!peer->send(frame_bytes(control::KIND_BODY, body(id, *canned)))) break;
      continue;
    }
    if (!send_reply(*peer, id, name, std::move(*reply), fault)) break;
  }
  // The peer is unregistered first, so no new push picks it. hang_up then ends the socket, though
  // a late-answer thread may still hold the peer.
  server.control_peers.remove(peer.get());
  peer->hang_up();
}

}  // namespace standin
