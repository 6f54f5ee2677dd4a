// orvane-server (stand-in): a small server for tests and the demo, never
// installed as the real one.
//
//   orvane-server --daemon [--config-dir DIR] [--idle-exit SECONDS] [--parent PID] [--journal FILE]
//
// The configuration directory is --config-dir, else orvane_CONFIG_DIR, else
// ~/.config/orvane. The server takes the seat there (an exclusive lock on
// daemon.lock, its pid in daemon.lock and daemon.pid) and listens on the pane
// and control sockets of that directory. --idle-exit (or ORVANE_STANDIN_IDLE_EXIT) ends it
// once no connection has been open for that long; --parent ends it as SIGTERM
// does once process PID, which started it, has gone; --journal (or
// ORVANE_STANDIN_JOURNAL) appends one line per frame received.
//
// Fault modes: the file "standin-faults" in the configuration directory is
// read on every connection. Each line is "REQUEST MODE [N]", REQUEST being a
// pane request's name (List, Version, QueryProcs, SendInput, Spawn, Observe,
// Handoff, Kill) and MODE one of:
//   silent         read the request, never answer
//   close          close without answering
//   error          answer with the server's error message (kind 8)
//   wrong-kind     answer with a message of another kind
//   unknown-kind   answer with a frame of kind 99
//   bad-json       answer with the right kind and a payload that is not JSON
//   oversize       announce 67,108,865 payload bytes, then stall
//   partial-stall  send 3 bytes of the answer, then stall
//   partial-close  send 3 bytes of the answer, then close
//   trickle [MS]   send the answer one byte every MS (100) milliseconds
//   two-frames     send the answer and an Output frame in one write
//   slow [MS]      answer after MS (2000) milliseconds
//   crash          abort the whole process
//   canned         answer with the right kind and the JSON of the file
//                  "canned-REQUEST" (see canned.h)
// Observe also takes flood, drip [MS], whole-close, cut-close, cut-stall,
// vast-repeat, vast-moves and tiny-segments: replays that never end, are cut
// off or draw a vast screen; and empty-segments [COUNT], control-bytes [MIB]
// and edit-row [COUNT]: replays small to send and costly to take (see
// replay_faults.h).
// "exit-code N" on a line of its own makes every pane report N when it ends
// (N may lie outside 0-255). For route requests REQUEST is "route" and MODE
// one of: refuse-text, refuse-empty, refuse-none (ok false with an error
// text, an empty one, none), error (kind 8), wrong-kind, close, oversize,
// ack-extra (ok with extra keys), ack-and-frame (the acknowledgement and a
// first forwarded frame in one write), prompt-every [MS] (a version-mismatch
// prompt every MS (1000) milliseconds, never an acknowledgement),
// prompt-flood (mismatch prompts naming new hosts as fast as the client
// reads, never an acknowledgement), auth-flood and install-flood
// (authentication or install prompts as fast as the client takes them,
// never reading its answers nor acknowledging, once "route answers left
// unread" is journaled). Route prompts: see routes.h.
//
// "pane deaf" on a line of its own leaves every pane connection unread, its
// client's writes stalling once the socket is full.
//
// On the control socket REQUEST is "hello" for the handshake, with MODE one
// of: silent (never answer), version [N] (answer with control version N, 8),
// event-first (an event instead of HELLO_OK), twice (HELLO_OK twice), deaf
// (answer, then read nothing more), bad-event (answer, then push an event
// frame that does not decode), flood [N] (answer, push N (100,000) events as
// fast as the client takes them, then close), huge-events [MIB] (answer, push
// four watch events of one path of MIB (60) MiB each, journaling each once
// written whole, then close). For a request REQUEST is its
// wire name (machine_get, status, ...) and MODE one of:
//   late [MS]        answer after MS (2000) milliseconds, journaled once sent
//   never            never answer, the connection going on
//   close-mid-frame  send half the answer's frame, then close
//   unknown-id       answer under another request's id
//   id-zero          answer under id 0
//   trailing         three bytes after the answer's JSON in a kind-61 frame
//   wrong-variant    answer "pong"
//   not_found, permission_denied, ... other
//                    answer with that wire error
//   unknown-error    answer with a wire error of a kind no client knows
//   push-events      push one event of each kind, then close
//   announce-max     announce an answer of 67,108,864 bytes, then stall
//   canned           answer with the JSON of the file "canned-REQUEST"
// Links ("links" file, see links.h) answer "routes" and carry routed streams.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <fmt/format.h>

#include "control_service.h"
#include "handoff_state.h"
#include "journal.h"
#include "listener.h"
#include "options.h"
#include "orvane_core/daemon/transport/pane_socket.h"
#include "orvane_core/host/server/control_socket_path.h"
#include "pane_service.h"
#include "seat.h"
#include "server.h"

namespace {

namespace base = orvane_core::base;

// A hand-off passes the seat's lock and the listening sockets to the new
// program under these numbers.
constexpr const char* INHERIT_ENV = "ORVANE_STANDIN_INHERIT";

std::string random_instance() {
  std::random_device random;
  return fmt::format("{:08x}{:08x}", random(), random());
}

standin::AcceptLoop* running_loop = nullptr;

// Only an atomic store and an eventfd write: both safe in a signal handler.
void on_stop_signal(int) {
  if (running_loop) running_loop->stop();
}

bool adopt_inherited(base::UniqueFd& lock, base::UniqueFd& pane_listener, base::UniqueFd& control_listener) {
  const char* inherited = std::getenv(INHERIT_ENV);
  if (!inherited) return false;
  int lock_fd = -1, pane_fd = -1, control_fd = -1;
  if (std::sscanf(inherited, "%d,%d,%d", &lock_fd, &pane_fd, &control_fd) != 3) return false;
  ::unsetenv(INHERIT_ENV);
  for (int fd : {lock_fd, pane_fd, control_fd}) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  lock.reset(lock_fd);
  pane_listener.reset(pane_fd);
  control_listener.reset(control_fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  // A pane's end is waited for: an ignored SIGCHLD, which survives exec, would lose it.
  ::signal(SIGCHLD, SIG_DFL);
  standin::Options options;
  std::string usage;
  if (!standin::parse_options(argc, argv, options, usage)) {
    std::fprintf(stderr, "orvane-server: %s\n", usage.c_str());
    return 2;
  }
  if (options.parent) {
    // Asked before looking, so that a parent gone in between is seen either way.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != *options.parent) return 0;
  }
  std::error_code ignored;
  std::filesystem::create_directories(options.config_dir, ignored);
  standin::open_journal(options.journal);

  namespace imp_unix = orvane_core::daemon::transport::imp_unix;
  const imp_unix::SocketDirs socket_dirs = imp_unix::SocketDirs::from_env();
  const std::filesystem::path socket_path = imp_unix::socket_path_for(options.config_dir, socket_dirs);
  auto control_path = orvane_core::host::server::sock::control_socket_path(
      [] {
        const char* given = std::getenv(orvane_core::host::server::sock::CONTROL_SOCK_VAR);
        return std::string(given ? given : "");
      }(),
      options.config_dir, socket_dirs);
  if (!control_path) {
    std::fprintf(stderr, "orvane-server: %s\n", control_path.error().to_string().c_str());
    return 1;
  }
  base::UniqueFd lock, pane_listener, control_listener;
  if (!adopt_inherited(lock, pane_listener, control_listener)) {
    auto seat = standin::take_seat(options.config_dir);
    if (!seat) {
      std::fprintf(stderr, "orvane-server: %s\n", seat.error().to_string().c_str());
      return 1;
    }
    lock = std::move(*seat);
    auto listener = standin::listen_at(socket_path);
    if (!listener) {
      std::fprintf(stderr, "orvane-server: listening on %s: %s\n", socket_path.c_str(),
                   listener.error().to_string().c_str());
      return 1;
    }
    pane_listener = std::move(*listener);
    auto control = standin::listen_at(*control_path);
    if (!control) {
      std::fprintf(stderr, "orvane-server: listening on %s: %s\n", control_path->c_str(),
                   control.error().to_string().c_str());
      return 1;
    }
    control_listener = std::move(*control);
  }

  auto created = standin::AcceptLoop::create();
  if (!created) return 1;
  std::unique_ptr<standin::AcceptLoop> loop = std::move(*created);
  standin::Server server;
  server.config_dir = options.config_dir;
  server.socket_dirs = socket_dirs;
  server.instance = random_instance();
  server.control_socket = *control_path;
  server.shutdown = [&loop] { loop->stop(); };
  server.panes.on_exit = [&server](std::uint64_t pane, std::optional<std::int32_t> code) {
    server.control_peers.push(
        orvane_core::daemon::control::ControlEvent{orvane_core::daemon::control::event::PaneExited{pane, code}});
  };
  if (auto adopted = standin::HandOff::adopt(server); !adopted) {
    std::fprintf(stderr, "orvane-server: the panes of the previous image were lost: %s\n",
                 adopted.error().to_string().c_str());
  }
  const int lock_fd = lock.get(), pane_fd = pane_listener.get(), control_fd = control_listener.get();
  server.hand_off = [&server, &options, lock_fd, pane_fd,
                     control_fd](const std::filesystem::path& program) -> std::string {
    // Undone when it goes out of scope, which only a failed exec lets happen.
    auto panes = standin::HandOff::prepare(server);
    if (!panes) return panes.error().to_string();
    std::vector<char*> args;
    for (std::string& a : options.argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (int fd : {lock_fd, pane_fd, control_fd}) (void)::fcntl(fd, F_SETFD, 0);
    ::setenv(INHERIT_ENV, fmt::format("{},{},{}", lock_fd, pane_fd, control_fd).c_str(), 1);
    ::execv(program.c_str(), args.data());
    std::string failure = base::Error::last_os().message();
    ::unsetenv(INHERIT_ENV);
    for (int fd : {lock_fd, pane_fd, control_fd}) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return failure;
  };

  // Stopped like a shutdown request: panes ended, socket and pid file removed.
  running_loop = loop.get();
  struct sigaction stop_action {};
  stop_action.sa_handler = on_stop_signal;
  ::sigaction(SIGTERM, &stop_action, nullptr);
  ::sigaction(SIGINT, &stop_action, nullptr);

  loop->add({std::move(pane_listener),
             [&server](base::UniqueFd connection) { standin::serve_pane_connection(server, std::move(connection)); }});
  loop->add({std::move(control_listener), [&server](base::UniqueFd connection) {
               standin::serve_control_connection(server, std::move(connection));
             }});
  loop->run(options.idle_exit);

  server.panes.kill_all();
  (void)::unlink(socket_path.c_str());
  (void)::unlink(control_path->c_str());
  standin::leave_seat(options.config_dir);
  // Connection threads may still run; the process ends without them.
  std::fflush(nullptr);
  ::_exit(0);
}
