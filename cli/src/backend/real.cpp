/*
 * Implements the backend for one run, aimed either at the local server or at a machine reached
 * through one of the local server's links. `route` asks the local server for its links once, picks
 * the one the machine option names with `resolve_route`, turns it into an ssh target with
 * `target_for`, and caches that target. `pane_client` and `control_client` build their clients
 * over the cached route on first use and keep them for the rest of the run. Control requests go
 * through `control_within`, which bounds both the connect and the wait. `run_spawn` stores a
 * running command, and `run_wait` consumes it by streaming its output to stdout until it exits.
 */
#include "backend/real.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "backend/replay.h"
#include "gui/find.h"
#include "orvane_core/base/json.h"
#include "orvane_core/base/record.h"
#include "orvane_core/base/unicode.h"
#include "orvane_core/daemon/router.h"
#include "orvane_core/daemon/transport/pane_socket.h"
#include "orvane_core/host/local.h"
#include "orvane_core/host/server/control_socket_path.h"
#include "output/stdio.h"

namespace orvane::backend::real {
namespace {

using orvane_core::base::Error;
using orvane_core::base::ErrorKind;
using orvane_core::base::fail;
namespace control = orvane_core::daemon::control;
namespace json = orvane_core::base::json;
namespace router = orvane_core::daemon::router;

using orvane_core::client::pane::LOCAL_UNREACHABLE;

// Set and valid UTF-8; an empty value counts as set.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and one that is not valid UTF-8 both give none, so `hello_msg` falls through
  // to the next name.
  if (value == nullptr || !orvane_core::base::unicode::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// A connect bounded by the request that needs it, and by the usual limit.
orvane_core::client::control::Options connect_options(bool reads_events, std::chrono::milliseconds connect_limit) {
  orvane_core::client::control::Options options;
  options.reads_events = reads_events;
  // The request's deadline can only shorten the connect: a deadline longer than the transport's
  // usual limit still connects within CONNECT_LIMIT.
  options.connect_limit = std::min(connect_limit, orvane_core::daemon::transport::imp_unix::CONNECT_LIMIT);
  return options;
}

// The time a request may take, in the unit of the connect limits.
std::chrono::milliseconds deadline_of(const control::ControlRequest& request) {
  // `duration_cast` truncates toward zero, so a deadline with a fraction of a millisecond is
  // rounded down here. `control_within` keeps the full precision for the call itself.
  return std::chrono::duration_cast<std::chrono::milliseconds>(request.default_deadline());
}

// A connection that went away under a request (a server stopping or
// restarting meanwhile) leaves only what the system said; a refusal, a
// time-out and running out of memory say what they are.
bool went_away(const Error& error) {
  // A failure of these kinds reported as "out of memory" is not treated as a vanished connection.
  // It is passed on unchanged, without the request-naming context.
  return (error.kind() == ErrorKind::ConnectionReset || error.kind() == ErrorKind::BrokenPipe) &&
         error.message() != "out of memory";
}

Result<ControlClient> connect_local(const ControlHello& hello, const orvane_core::client::control::Options& options) {
  auto path = orvane_core::host::server::sock::control_socket_path();
  // Both a failed socket-path lookup and a failed connect are reported with the same
  // LOCAL_UNREACHABLE context.
  if (!path) return fail(std::move(path).error().add_context(LOCAL_UNREACHABLE));
  auto client = ControlClient::connect(*path, hello, options);
  if (!client) return fail(std::move(client).error().add_context(LOCAL_UNREACHABLE));
  return client;
}

Status negotiate_control(int fd, const RouteTarget& target) {
  router::RouteHeader header{target, std::nullopt, router::RouteChannel::Control, router::RouteAction::Forward};
  // Only success matters: the ack's contents are dropped. This function is the negotiation step
  // handed to `routed_over`.
  auto ack = router::negotiate(fd, header);
  if (!ack) return fail(std::move(ack).error());
  return {};
}

// The host of a key's first hop: after its first "@" up to a second one,
// cut at ":". None when the hop has no "@".
std::optional<std::string_view> first_hop_host(std::string_view key) {
  // For example, "user@build:22|user@inner:22" gives the hop "user@build:22", then "build:22",
  // then the host "build".
  std::string_view hop = key.substr(0, key.find('|'));
  std::size_t at = hop.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = hop.substr(at + 1);
  rest = rest.substr(0, rest.find('@'));
  return rest.substr(0, rest.find(':'));
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // A single leading '+' is accepted: "+22" gives 22. Both "" and "+" give none.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // The value is checked after each digit, so it never exceeds 655359 before rejection. For
    // example, "70000" is refused at its fifth digit.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Joins the link keys in list order, separated by ", ". An empty list gives "".
std::string joined(const std::vector<const RouteInfo*>& links) {
  std::string out;
  for (const auto* link : links) {
    if (!out.empty()) out += ", ";
    out += link->key;
  }
  return out;
}

using orvane_core::daemon::protocol::DaemonMsg;

// Every pane the client starts or observes gets this window.
constexpr orvane_core::daemon::protocol::WinSize PANE_SIZE{120, 30, 8, 16};

}  // namespace

// Resets the slots in declaration order, so the control connection goes before the pane client and
// any session a `run` left behind.
RealBackend::~RealBackend() {
  machine_.reset();
  route_.reset();
  control_.reset();
  pane_.reset();
  running_.reset();
}

ControlHello RealBackend::hello_msg() {
  ControlHello hello;
  hello.control_version = 9;
  hello.workspace = std::nullopt;
  // Carries the process id, so concurrent CLI processes send different tokens.
  hello.client_token = "orvane-cli-" + std::to_string(::getpid());
  // The lookup order is COMPUTERNAME, then HOSTNAME, then the fixed name.
  hello.client_hostname = env_text("COMPUTERNAME").value_or(env_text("HOSTNAME").value_or("orvane-cli"));
  hello.gui = false;
  return hello;
}

Result<std::optional<RouteTarget>> RealBackend::route() {
  // With no machine, the empty optional means the local server. Only a successful lookup is
  // cached, so a failure is retried on the next call.
  if (!machine_) return std::optional<RouteTarget>();
  if (route_) return std::optional<RouteTarget>(*route_);
  std::vector<RouteInfo> routes;
  {
    const control::ControlRequest request{control::ControlRequest::Routes{}};
    // Opens a short-lived connection to the local server, with the connect bounded by the Routes
    // request's own deadline.
    ORVANE_TRY_ASSIGN(auto links, connect_local(hello_msg(), connect_options(false, deadline_of(request))));
    auto response = links.control().call_full(request);
    if (!response)
      return fail(std::move(response).error().add_context("asking the local server for its machine links"));
    // Done with the local server: the run's own connection comes later.
    links.control().close();
    // Accepts only a Routes reply. Any other success becomes the unexpected-reply error naming the
    // request.
    ORVANE_TRY_ASSIGN(auto list, take<control::ReplyOk::Routes>(Answer<control::ControlRequest::Routes>{
                                     request.name(), std::move(response->reply)}));
    routes = std::move(list.value);
  }
  // Picks the named link and turns it into a target. Either step can fail, in which case nothing
  // is cached.
  ORVANE_TRY_ASSIGN(auto link, resolve_route(routes, *machine_));
  ORVANE_TRY_ASSIGN(auto target, target_for(link));
  route_ = target;
  return std::optional<RouteTarget>(std::move(target));
}

Result<PaneClient*> RealBackend::pane_client() {
  // Once built, the client is reused. If the route fails, `pane_` stays empty, so the next call
  // tries again.
  if (pane_) return &*pane_;
  ORVANE_TRY_ASSIGN(auto target, route());
  if (target) {
    pane_.emplace(PaneClient::Route{std::move(*target)});
  } else {
    pane_.emplace(PaneClient::Local{});
  }
  return &*pane_;
}

Result<ControlClient*> RealBackend::control_client(bool reads_events, std::chrono::milliseconds connect_limit) {
  // The first call fixes both `reads_events` and the connect limit. Every later call gets the
  // cached client, whatever arguments it passes.
  if (control_) return &*control_;
  ControlHello hello = hello_msg();
  ORVANE_TRY_ASSIGN(auto target, route());
  const orvane_core::client::control::Options options = connect_options(reads_events, connect_limit);
  if (!target) {
    ORVANE_TRY_ASSIGN(auto client, connect_local(hello, options));
    control_.emplace(std::move(client));
    return &*control_;
  }
  std::string context = "routing to machine '" + *machine_ + "' through the local server";
  // A routed connection first connects to the local server's socket. `routed_over` then negotiates
  // forwarding of the control channel to the target.
  auto stream = orvane_core::daemon::transport::imp_unix::connect(options.connect_limit);
  if (!stream) return fail(std::move(stream).error().add_context(context));
  auto client = ControlClient::routed_over(std::move(*stream), *target, hello, negotiate_control, options);
  if (!client) return fail(std::move(client).error().add_context(context));
  control_.emplace(std::move(*client));
  return &*control_;
}

Result<control::ReplyOk> RealBackend::control(control::ControlRequest request) {
  // Uses the request's own deadline as the limit, so the minimums taken in `control_within` reduce
  // to that deadline.
  const std::chrono::milliseconds limit = deadline_of(request);
  return control_within(std::move(request), limit);
}

Result<control::ReplyOk> RealBackend::control_within(control::ControlRequest request, std::chrono::milliseconds limit) {
  // The connect is bounded by the smaller of the deadline and the limit. For example, a 5 s
  // deadline and a 2 s limit allow at most 2 s, capped further by CONNECT_LIMIT.
  ORVANE_TRY_ASSIGN(auto* client, control_client(false, std::min(deadline_of(request), limit)));
  // The call gets the same bound in nanoseconds, without the millisecond truncation that the
  // connect limit had.
  std::chrono::nanoseconds bound = std::min<std::chrono::nanoseconds>(request.default_deadline(), limit);
  auto response = client->control().call_with_deadline(request, {}, bound);
  if (response) return std::move(response->reply);
  // Only a connection that went away gets context naming the request. Refusals, time-outs and
  // out-of-memory errors already say what they are.
  if (!went_away(response.error())) return fail(std::move(response).error());
  return fail(std::move(response).error().add_context("asking the server for " + std::string(request.name())));
}

Result<control::ControlHelloOk> RealBackend::hello() {
  // Connects with the default arguments unless a connection is already cached.
  ORVANE_TRY_ASSIGN(auto* client, control_client());
  return client->control().hello_ok();
}

Result<std::uint64_t> RealBackend::spawn_shell(const orvane_core::core::session::WorkspaceId& ws,
                                               std::optional<std::string> cwd) {
  std::string workspace = ws.to_string();
  ORVANE_TRY_ASSIGN(auto* client, pane_client());
  std::optional<std::filesystem::path> dir;
  if (cwd) dir = std::filesystem::path(*cwd);
  auto session = client->spawn(dir, PANE_SIZE, std::nullopt, workspace, workspace);
  if (!session) return fail(std::move(session).error().add_context("spawning a shell"));
  std::uint64_t pane = session->pane_id();
  // The shell stays on the server; nothing of ours holds it.
  ORVANE_TRY(std::move(*session).detach());
  return pane;
}

Status RealBackend::send_input(std::uint64_t pane, std::span<const std::uint8_t> bytes) {
  ORVANE_TRY_ASSIGN(auto* client, pane_client());
  return orvane_core::base::with_context(client->send_input(pane, bytes),
                                         "sending input to pane %" + std::to_string(pane));
}

Result<Capture> RealBackend::capture(std::uint64_t pane, bool scrollback) {
  // Taken before connecting and observing, so the time `collect_replay` is given counts from
  // before those steps.
  const auto started = std::chrono::steady_clock::now();
  ORVANE_TRY_ASSIGN(auto* client, pane_client());
  auto observed = client->observe(pane, PANE_SIZE);
  if (!observed) return fail(std::move(observed).error().add_context("observing pane %" + std::to_string(pane)));
  PaneSession session = std::move(*observed);
  auto segments = collect_replay(session.output, PANE_SIZE, scrollback, started);
  (void)std::move(session).detach();
  return segments;
}

Result<orvane_core::daemon::protocol::PaneProcs> RealBackend::procs(std::uint64_t pane) {
  ORVANE_TRY_ASSIGN(auto* client, pane_client());
  return client->procs(pane);
}

Result<orvane_core::daemon::protocol::PaneProcs> RealBackend::procs_within(std::uint64_t pane,
                                                                           std::chrono::milliseconds limit) {
  ORVANE_TRY_ASSIGN(auto* client, pane_client());
  // The reply limit is set on a copy rather than on the cached client, so later `procs` calls keep
  // the default.
  PaneClient bounded = *client;
  // For example, a limit shorter than REPLY_LIMIT bounds the wait, and a longer one leaves
  // REPLY_LIMIT in force.
  bounded.with_reply_limit(std::min(orvane_core::client::pane::REPLY_LIMIT, limit));
  return bounded.procs(pane);
}

std::uint8_t RealBackend::agent_hooks_state(orvane_core::core::agent_hooks::HookAgent agent) {
  // The hooks are installed on this machine; another machine's are unknown.
  if (machine_) return HOOKS_UNKNOWN;
  auto exe = gui::find_executable();
  if (!exe) return HOOKS_UNKNOWN;
  auto host = orvane_core::host::local::LocalHost::create();
  auto target = orvane_core::core::agent_hooks::HookTarget::local_for_exe(*host, *exe);
  if (!target) return HOOKS_UNKNOWN;
  // Every earlier failure returns HOOKS_UNKNOWN, which is why this method never fails.
  return static_cast<std::uint8_t>(orvane_core::core::agent_hooks::hooks_state(*target, agent));
}

Result<std::vector<orvane_core::daemon::protocol::PaneInfo>> RealBackend::list_panes() {
  ORVANE_TRY_ASSIGN(auto* client, pane_client());
  return orvane_core::base::with_context(client->list(), "asking the server for its running panes");
}

Status RealBackend::kill_pane(std::uint64_t pane) {
  ORVANE_TRY_ASSIGN(auto* client, pane_client());
  return orvane_core::base::with_context(client->kill(pane), "hanging up pane %" + std::to_string(pane));
}

Result<std::uint64_t> RealBackend::run_spawn(RunSpec command) {
  // An empty command is rejected before any connection is opened.
  if (command.argv.empty()) return fail(ErrorKind::InvalidInput, "run needs a command after `--`");
  orvane_core::daemon::protocol::ShellSpec shell;
  shell.program = command.argv.front();
  // `argv[0]` becomes the program and the remaining items its arguments. For example, {"make",
  // "-j4"} gives the program "make" with the one argument "-j4".
  shell.args.assign(command.argv.begin() + 1, command.argv.end());
  shell.args_are_orvane_defaults = false;
  std::optional<std::string> workspace;
  if (command.ws) workspace = command.ws->to_string();
  ORVANE_TRY_ASSIGN(auto* client, pane_client());
  std::optional<std::filesystem::path> dir;
  if (command.cwd) dir = std::filesystem::path(*command.cwd);
  auto session = client->spawn(dir, PANE_SIZE, std::move(shell), workspace, workspace);
  if (!session) return fail(std::move(session).error().add_context("spawning `" + command.argv.front() + "`"));
  std::uint64_t pane = session->pane_id();
  // A previous command that was never waited for is dropped here, and its session is destroyed
  // before the new one is stored.
  running_.reset();
  running_.emplace(RunningCommand{std::move(*session), command.keep});
  return pane;
}

Result<std::optional<std::int32_t>> RealBackend::run_wait() {
  // Each spawned command can be waited for once. A second call, or a call before `run_spawn`,
  // fails.
  if (!running_) return fail(ErrorKind::Other, "run_wait without a spawned command");
  // Moved out and cleared before streaming, so any early return destroys the session and leaves
  // the slot empty.
  RunningCommand command = std::move(*running_);
  running_.reset();
  for (;;) {
    // Loops until Exited. Message kinds other than the three handled below are skipped.
    auto message = command.session.output.recv();
    if (!message) return fail(std::move(message).error().add_context("streaming the command's output"));
    if (auto* snapshot = std::get_if<DaemonMsg::Snapshot>(&message->msg)) {
      // Snapshot and output bytes are both written to stdout as they arrive, without decoding.
      stdio::out(std::string_view(reinterpret_cast<const char*>(snapshot->value.data()), snapshot->value.size()));
    } else if (auto* output = std::get_if<DaemonMsg::Output>(&message->msg)) {
      stdio::out(std::string_view(reinterpret_cast<const char*>(output->value.data()), output->value.size()));
    } else if (auto* exited = std::get_if<DaemonMsg::Exited>(&message->msg)) {
      std::optional<std::int32_t> code = exited->code;
      // With `keep`, the pane stays on the server; otherwise it is killed. A failure of either
      // step replaces the exit code with that error.
      if (command.keep) {
        ORVANE_TRY(std::move(command.session).detach());
      } else {
        ORVANE_TRY(std::move(command.session).kill());
      }
      // The code is optional: an exit that reports no code gives none.
      return code;
    }
  }
}

Status RealBackend::events(const EventHandler& handler) {
  // Asks for an event-reading connection. This takes effect only if no control connection has been
  // cached yet.
  ORVANE_TRY_ASSIGN(auto* client, control_client(true));
  auto stream = client->events();
  while (auto event = stream.next()) ORVANE_TRY(handler(std::move(*event)));
  // The stream has ended: a server that closed the connection ends it
  // normally, a broken link (a frame cut off or undecodable, no memory left)
  // with its reason.
  if (auto failure = client->control().link_failure()) return fail(std::move(*failure));
  // No link failure means the server closed the connection, which counts as a normal end.
  return {};
}

// A link matches when its key equals the name or when its first hop's host does. For example, with
// "u@box:22" and "v@box:2222", the name "box" matches both and is ambiguous, while "u@box:22"
// matches only the first.
Result<RouteInfo> resolve_route(const std::vector<RouteInfo>& routes, const std::string& machine) {
  std::vector<const RouteInfo*> matches;
  for (const auto& link : routes) {
    if (link.key == machine || first_hop_host(link.key) == std::string_view(machine)) matches.push_back(&link);
  }
  if (matches.size() == 1) return *matches.front();
  // Distinguishes having no links at all from having links of which none match.
  if (matches.empty() && routes.empty()) {
    return fail(ErrorKind::NotFound,
                "the local server holds no machine links — connect one from the GUI first (`orvane machine ls` shows "
                "them)");
  }
  if (matches.empty()) {
    std::vector<const RouteInfo*> all;
    for (const auto& link : routes) all.push_back(&link);
    return fail(ErrorKind::NotFound, "no machine '" + machine + "' — known machines: " + joined(all));
  }
  // A name that matches several links is ambiguous, and the message lists their full keys.
  return fail(ErrorKind::InvalidInput, "'" + machine + "' names " + std::to_string(matches.size()) +
                                           " machines — use the full key: " + joined(matches));
}

Result<RouteTarget> target_for(const RouteInfo& link) {
  const std::string& key = link.key;
  // A link that is down is refused rather than dialled anew.
  if (!link.connected) {
    return fail(ErrorKind::NotFound, "the link to machine '" + key +
                                         "' is down — the CLI will not dial a fresh connection of its own (that would "
                                         "guess at auth instead of using the profile's credentials); reconnect the "
                                         "link from the GUI or its SSH profile, then retry");
  }
  // Only ssh links can be routed over.
  if (link.kind != "ssh") {
    return fail(ErrorKind::Unsupported,
                "machine '" + key + "' is a " + link.kind + " link — the CLI can only route over ssh links yet");
  }
  // A key containing '|' names a chain of hops and is refused.
  if (key.find('|') != std::string::npos) {
    return fail(ErrorKind::Unsupported, "machine '" + key +
                                            "' is reached through a jump/proxy chain, which the CLI cannot rebuild "
                                            "from the link key yet — use the GUI for this machine");
  }
  auto unrecognized = [&] { return fail(ErrorKind::InvalidInput, "unrecognized machine key '" + key + "'"); };
  std::size_t at = key.find('@');
  if (at == std::string::npos) return unrecognized();
  // The port follows the last ':', which must come after the '@'. For example, "u@box:2222" gives
  // the user "u", the host "box" and the port 2222.
  std::size_t colon = key.rfind(':');
  if (colon == std::string::npos || colon < at) return unrecognized();
  auto port = parse_port(std::string_view(key).substr(colon + 1));
  if (!port) return unrecognized();
  // The fields are built as JSON and decoded into the spec, so the spec's own decoding checks
  // them. The decoding fails the call if it does not accept them.
  json::Value fields = json::Value::object();
  fields.push("user", json::Value::string(key.substr(0, at)));
  fields.push("host", json::Value::string(key.substr(at + 1, colon - at - 1)));
  fields.push("port", json::Value::u64(*port));
  fields.push("auth_mode", json::Value::string("auto"));
  ORVANE_TRY_ASSIGN(auto native, json::from_value<orvane_core::daemon::protocol::NativeSshSpec>(fields));
  return RouteTarget{
      RouteTarget::Ssh{orvane_core::base::Box<orvane_core::daemon::protocol::NativeSshSpec>(std::move(native))}};
}

}  // namespace orvane::backend::real
