#include "routes.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "faults.h"
#include "journal.h"
#include "links.h"
#include "orvane_core/base/file_io.h"
#include "orvane_core/daemon/daemon_msg.h"
#include "orvane_core/daemon/router.h"
#include "orvane_core/daemon/transport/pane_socket.h"
#include "orvane_core/host/server/control_socket_path.h"

namespace standin {

namespace base = orvane_core::base;
namespace router = orvane_core::daemon::router;
using protocol::DaemonMsg;

namespace {

std::string host_of(const router::RouteTarget& target) {
  if (auto* ssh = std::get_if<router::RouteTarget::Ssh>(&target.target)) return ssh->value->host;
  if (auto* wsl = std::get_if<router::RouteTarget::Wsl>(&target.target)) return wsl->distro;
  return std::get<router::RouteTarget::LocalStdio>(target.target).program;
}

// Sends the scripted prompts; each one that expects an answer waits for it.
bool prompt(int fd, const std::filesystem::path& config_dir) {
  std::ifstream in(config_dir / "route-prompts");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    send_bytes(fd, frame_bytes(router::ROUTE_PROMPT_KIND, line));
    auto decoded =
        router::RoutePrompt::decode(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    if (!decoded) continue;
    bool answered = std::holds_alternative<router::RoutePrompt::Auth>(decoded->prompt) ||
                    std::holds_alternative<router::RoutePrompt::Install>(decoded->prompt);
    if (!answered) continue;
    auto answer = protocol::read_frame(fd);
    if (!answer) return false;
    journal("route answer " + std::to_string(answer->kind) + " " +
            std::string(answer->payload.begin(), answer->payload.end()));
  }
  return true;
}

// Copies both ways until both sides have ended, counting what went from the
// client (a) to the far side (b) as tx and back as rx.
void forward(int a, int b, LinkCounters& counters) {
  bool open_ab = true, open_ba = true;
  char buffer[65536];
  while (open_ab || open_ba) {
    pollfd fds[2] = {{a, static_cast<short>(open_ab ? POLLIN : 0), 0},
                     {b, static_cast<short>(open_ba ? POLLIN : 0), 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      int from = i == 0 ? a : b, to = i == 0 ? b : a;
      ssize_t n = ::read(from, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || !base::write_all(to, std::string_view(buffer, static_cast<std::size_t>(n)))) {
        ::shutdown(to, SHUT_WR);
        (i == 0 ? open_ab : open_ba) = false;
        continue;
      }
      (i == 0 ? counters.tx : counters.rx) += static_cast<std::uint64_t>(n);
    }
  }
}

// Version-mismatch prompts without end, and never an acknowledgement: one
// every `every_ms` (1000) about the same host, or, as a flood, batches
// naming hosts never named before, as fast as the client takes them. Ends
// when the client goes away.
void endless_prompts(int fd, bool flood, long long every_ms) {
  constexpr int HOSTS_PER_FLOOD_PROMPT = 16;
  const auto gap = std::chrono::milliseconds(every_ms > 0 ? every_ms : 1000);
  auto report = [](const std::string& host) {
    return R"({"host":")" + host +
           R"(","running_version":"1","running_exe":"/opt/far/orvane-server","wanted_version":"2"})";
  };
  for (std::uint64_t n = 0;; ++n) {
    std::string daemons;
    if (flood) {
      for (int i = 0; i < HOSTS_PER_FLOOD_PROMPT; ++i) {
        if (i) daemons += ',';
        daemons += report("flood-" + std::to_string(n * HOSTS_PER_FLOOD_PROMPT + i) + ".example");
      }
    } else {
      daemons = report("far");
    }
    if (!base::write_all(fd, frame_bytes(router::ROUTE_PROMPT_KIND, R"({"mismatch":{"daemons":[)" + daemons + "]}}"))) {
      return;
    }
    if (flood) continue;
    // The client sends nothing here: readable means it has gone.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(gap.count())) != 0) return;
  }
}

// Prompts that each want an answer, as fast as the client takes them, while
// its answers are never read: once the socket's buffers are full, the
// client's next answer cannot be written. Ends when the client goes away.
void unread_prompts(int fd, bool install) {
  journal("route answers left unread");
  for (std::uint64_t id = 1;; ++id) {
    const std::string n = std::to_string(id);
    const std::string prompt =
        install ? R"({"install":{"request_id":)" + n +
                      R"(,"request":{"host":"far","version":"2","asset":"orvane-server","source_url":"u",)"
                      R"("remote_path":"/opt/far/orvane-server","size_bytes":1,"sha256":"s"}}})"
                : R"({"auth":{"request_id":)" + n + R"(,"prompt":{"Password":{"user":"u","host":"far"}}}})";
    if (!base::write_all(fd, frame_bytes(router::ROUTE_PROMPT_KIND, prompt))) return;
  }
}

std::string ack_json(bool ok, const std::string& link) {
  return ok ? R"({"ok":true,"link":")" + link + R"(","action":"forward","error":null})"
            : R"({"ok":false,"link":null,"action":null,"error":")" + link + R"("})";
}

}  // namespace

void serve_route(Server& server, base::UniqueFd connection, std::vector<std::uint8_t> header_bytes) {
  const int fd = connection.get();
  std::string header_text(header_bytes.begin(), header_bytes.end());
  journal("route " + header_text);
  auto header = protocol::from_json<router::RouteHeader>(header_text);
  if (!header) {
    send_bytes(fd, frame_bytes(DaemonMsg{DaemonMsg::Error{"bad route request: " + header.error().message()}}));
    return;
  }
  const Fault fault = read_faults(server.config_dir).for_request("route");
  if (!prompt(fd, server.config_dir)) return;

  const std::string& mode = fault.mode;
  const std::uint8_t ack = router::ROUTE_ACK_KIND;
  if (mode == "refuse-text")
    return send_bytes(fd, frame_bytes(ack, R"({"ok":false,"error":"refused by the stand-in"})"));
  if (mode == "refuse-empty") return send_bytes(fd, frame_bytes(ack, R"({"ok":false,"error":""})"));
  if (mode == "refuse-none") return send_bytes(fd, frame_bytes(ack, R"({"ok":false})"));
  if (mode == "error") return send_bytes(fd, frame_bytes(DaemonMsg{DaemonMsg::Error{"no route (stand-in)"}}));
  if (mode == "wrong-kind") return send_bytes(fd, frame_bytes(DaemonMsg{DaemonMsg::PaneList{{}}}));
  if (mode == "close") return;
  if (mode == "prompt-every" || mode == "prompt-flood")
    return endless_prompts(fd, mode == "prompt-flood", fault.number);
  if (mode == "auth-flood" || mode == "install-flood") return unread_prompts(fd, mode == "install-flood");
  if (mode == "oversize") {
    send_bytes(fd, std::string("\x01\0\0\x04\x33", 5));
    return wait_for_close(fd);
  }

  const std::string host = host_of(header->target);
  const std::vector<Link> links = read_links(server.config_dir);
  const Link* link = find_link(links, host);
  if (!link) return send_bytes(fd, frame_bytes(ack, ack_json(false, "no link to " + host)));
  if (!link->connected) return send_bytes(fd, frame_bytes(ack, ack_json(false, "the link to " + host + " is down")));
  if (link->dir.empty()) {
    return send_bytes(fd, frame_bytes(ack, ack_json(false, host + " is not reachable: no stand-in behind the link")));
  }
  // A control stream goes to the far instance's control socket, a pane stream
  // to its pane socket.
  namespace imp_unix = orvane_core::daemon::transport::imp_unix;
  base::Result<std::filesystem::path> far_socket = imp_unix::socket_path_for(link->dir, server.socket_dirs);
  if (header->channel == router::RouteChannel::Control) {
    far_socket = orvane_core::host::server::sock::control_socket_path("", link->dir, server.socket_dirs);
  }
  if (!far_socket) {
    return send_bytes(fd,
                      frame_bytes(ack, ack_json(false, host + " is not reachable: " + far_socket.error().message())));
  }
  auto upstream = imp_unix::connect_at(*far_socket);
  if (!upstream) {
    return send_bytes(fd, frame_bytes(ack, ack_json(false, host + " is not reachable: " + upstream.error().message())));
  }
  if (mode == "ack-extra") {
    send_bytes(fd, frame_bytes(ack, R"({"ok":true,"link":")" + host +
                                        R"(","weather":{"sunny":[1,2]},"action":"forward","error":"ignored"})"));
  } else if (mode == "ack-and-frame") {
    // The acknowledgement and a first forwarded frame arrive in one read.
    send_bytes(
        fd, frame_bytes(ack, ack_json(true, host)) + frame_bytes(DaemonMsg{DaemonMsg::Error{"first forwarded frame"}}));
  } else {
    send_bytes(fd, frame_bytes(ack, ack_json(true, host)));
  }
  forward(fd, upstream->get(), server.link_traffic.of(link->key));
}

}  // namespace standin
