#include "server/server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "commands/command.h"
#include "lookup/program.h"
#include "orvane_core/base/fd.h"
#include "orvane_core/base/own_file.h"
#include "orvane_core/base/path.h"
#include "orvane_core/base/process.h"
#include "orvane_core/base/unicode.h"
#include "orvane_core/client/pane.h"
#include "orvane_core/daemon/pidfile.h"
#include "orvane_core/daemon/singleton.h"
#include "output/output.h"

namespace orvane::server {
namespace {

namespace base = orvane_core::base;
namespace spawn = orvane_core::daemon::spawn;
namespace singleton = orvane_core::daemon::singleton;
namespace pidfile = orvane_core::daemon::pidfile;
using base::ErrorKind;
using base::fail;
using base::Result;
using base::json::Value;
using commands::Outcome;
using commands::Report;
using orvane_core::client::pane::DaemonVersion;
using orvane_core::client::pane::PaneClient;
using Clock = std::chrono::steady_clock;

constexpr const char* NO_LOG_YET = "no log file yet — set orvane_LOG=info before starting the server";
constexpr const char* HARD_HINT = " — `orvane server restart --hard` stops and starts it instead; sessions end";

// The pane endpoint of the seat's directory when it has one; else the
// client's own lookup, which names the missing directory in its error.
PaneClient pane_client(const Local& local) {
  PaneClient client = local.seat.pane_socket ? PaneClient(PaneClient::Socket{*local.seat.pane_socket})
                                             : PaneClient::local();
  client.with_reply_limit(local.limits.probe_reply);
  return client;
}

Result<DaemonVersion> probe(const Local& local, milliseconds reply_limit) {
  PaneClient client = pane_client(local);
  client.with_reply_limit(reply_limit);
  return client.version();
}

Result<DaemonVersion> probe(const Local& local) { return probe(local, local.limits.probe_reply); }

// The pid daemon.lock records while the seat is held. A server locks the
// seat before it writes its pid, so this may still be the last holder's.
std::optional<std::uint32_t> recorded_holder(const Local& local) {
  if (!local.seat.config_dir) return std::nullopt;
  return singleton::holder_pid(*local.seat.config_dir);
}

// Whether the seat is held is the lock's answer; the holder's pid is known
// only once it has written one that is alive.
std::optional<singleton::Holder> seat_holder(const Local& local) { return spawn::seat_holder(local.seat); }

// The holder of the seat while its endpoint takes connections: a server that
// is there, however slowly it answers, and is never treated as stranded.
std::optional<std::uint32_t> holder_taking_connections(const Local& local) {
  std::optional<std::uint32_t> holder = recorded_holder(local);
  if (!holder || spawn::endpoint_refuses(local.seat)) return std::nullopt;
  return holder;
}

// What start and restart find on the seat before they act: the server's
// answer, else the holder that takes connections yet has not answered
// within `patience`, else neither. A holder that takes connections is asked
// again meanwhile: it may be a server another command has just started.
struct Found {
  Result<DaemonVersion> answer;
  std::optional<std::uint32_t> silent_holder;
};

Found look_for_server(const Local& local, milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  Result<DaemonVersion> answer = probe(local, local.limits.answer_wait);
  while (!answer) {
    const std::optional<std::uint32_t> holder = holder_taking_connections(local);
    if (!holder || Clock::now() >= deadline) return {std::move(answer), holder};
    std::this_thread::sleep_for(local.limits.step);
    answer = probe(local);
  }
  return {std::move(answer), std::nullopt};
}

base::Error left_running(std::uint32_t pid, const base::Error& why) {
  return base::Error(why.kind() == ErrorKind::TimedOut ? ErrorKind::TimedOut : ErrorKind::Other,
                     fmt::format("the server (pid {}) holds the seat and takes connections but did not answer: {}; "
                                 "it was left running — `orvane server stop` (or `orvane server restart --hard`) "
                                 "ends it",
                                 pid, why.to_string()));
}

// Nothing is written into a directory another user owns or every user may
// write to, and no server is started there; what only reads or asks the
// server still works.
base::Status writable_dir(const Local& local) {
  if (!local.seat.config_dir) return {};
  return base::check_private_dir(*local.seat.config_dir);
}

// The seat records the client may empty or remove, when they are anything
// but regular files of ours: a server is not started over them.
std::vector<base::Error> foreign_seat_records(const Local& local) {
  std::vector<base::Error> found;
  if (!local.seat.config_dir) return found;
  for (const char* name : {singleton::LOCK_FILE_NAME, pidfile::PID_FILE_NAME}) {
    if (auto own = base::check_own_entry(*local.seat.config_dir / name); !own) found.push_back(std::move(own).error());
  }
  return found;
}

// Checked before anything is stopped: a server that could not be started
// afterwards must not cost the user the one that runs. The pane endpoint is
// removed before a start only when it is a socket or file of ours; anything
// else there would keep the new server from listening.
base::Status ready_to_start(const Local& local) {
  ORVANE_TRY(writable_dir(local));
  std::vector<base::Error> foreign = foreign_seat_records(local);
  if (local.seat.pane_socket) {
    if (auto endpoint = base::check_own_entry(*local.seat.pane_socket, true); !endpoint) {
      foreign.push_back(std::move(endpoint).error());
    }
  }
  if (!foreign.empty()) return fail(std::move(foreign.front()).add_context("not starting a server"));
  return {};
}

std::string whole_seconds(milliseconds limit) {
  return fmt::format("{}s", std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

bool executable_file_at(const std::filesystem::path& path) {
  return lookup::regular_file_at(path) && ::access(path.c_str(), X_OK) == 0;
}

Report already_running() {
  Value json = Value::object();
  json.push("started", Value::boolean(false));
  json.push("running", Value::boolean(true));
  return {"the server is already running", std::move(json)};
}

Report started(const std::filesystem::path& exe, pid_t pid) {
  const std::string shown = base::display_path(exe);
  Value json = Value::object();
  json.push("started", Value::boolean(true));
  json.push("pid", Value::u64(static_cast<std::uint64_t>(pid)));
  json.push("exe", Value::string(shown));
  return {fmt::format("started {} (pid {})", shown, pid), std::move(json)};
}

// What a start found or did: its report, and whether the server that
// answers is the one it launched.
struct Brought {
  Report report;
  bool launched = false;
};

// The report once a server answers after this start launched one: started
// only when the server holding the seat is that process, still running.
// Another start's server may have taken the seat first; this one's then
// ends, or is about to, on finding the seat held.
Brought answered(const Local& local, base::Child& child, const std::filesystem::path& exe) {
  const pid_t pid = child.pid();
  const std::optional<std::uint32_t> holder = recorded_holder(local);
  (void)child.try_wait();
  const bool ours = child.running() && holder == static_cast<std::uint32_t>(pid);
  (void)child.detach();
  return ours ? Brought{started(exe, pid), true} : Brought{already_running(), false};
}

// What became of a started server that never answered: its wait status when
// it was seen to end, else whatever a last look finds. Only our own child is
// signalled, and it is reaped on every path.
std::string settle_child(base::Child& child, std::optional<int> ended, const Limits& limits) {
  if (!ended) ended = child.try_wait().value_or(std::nullopt);
  if (ended) {
    return WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0 ? "it had already exited cleanly"
                                                         : "it had already exited with an error";
  }
  if (!child.running()) return "its state could not be checked, so it was left alone";
  child.terminate(limits.child_grace);
  return "it was still running and has been killed";
}

// Launches the program and waits for it to answer. A server only just
// started gets the whole start limit.
Result<Brought> launch(const Local& local, const std::filesystem::path& exe) {
  const std::string shown = base::display_path(exe);
  base::SpawnSpec setup;
  setup.program = exe;
  setup.args = {"--daemon"};
  if (local.seat.config_dir) {
    setup.args.push_back("--config-dir");
    setup.args.push_back(local.seat.config_dir->native());
  }
  setup.new_session = true;
  setup.in = setup.out = setup.err = base::Stdio::null();
  Result<base::Child> child = base::spawn(setup);
  if (!child) return fail(child.error().kind(), "could not start " + shown + ": " + child.error().to_string());
  const pid_t pid = child->pid();

  // Once it has ended, only a server that holds the seat, such as the one
  // another start launched a moment earlier, can still answer: one that has
  // locked the seat counts, whether or not it has written its pid yet.
  const auto deadline = Clock::now() + local.limits.start_wait;
  std::optional<int> ended;
  bool over = false;
  Result<DaemonVersion> answer = probe(local);
  while (!answer && !over && Clock::now() < deadline) {
    std::this_thread::sleep_for(local.limits.step);
    if (!ended) ended = child->try_wait().value_or(std::nullopt);
    answer = probe(local);
    over = ended && !seat_holder(local);
  }
  if (answer) return answered(local, *child, exe);

  const std::string state = settle_child(*child, ended, local.limits);
  const std::string what = over ? std::string("ended before it answered")
                                : "did not open its endpoints within " + whole_seconds(local.limits.start_wait);
  return fail(ErrorKind::TimedOut,
              fmt::format("{} (pid {}) {} — {}{}", shown, pid, what, state, spawn::seat_holder_note(local.seat)));
}

Result<Brought> bring_up(const Local& local) {
  const Found found = look_for_server(local, local.limits.start_wait);
  if (found.answer) return Brought{already_running(), false};
  if (found.silent_holder) return fail(left_running(*found.silent_holder, found.answer.error()));
  ORVANE_TRY(ready_to_start(local));
  ORVANE_TRY_ASSIGN(const std::filesystem::path exe, server_exe());
  // A directory named by the variable would otherwise fail with a bare
  // "permission denied".
  struct stat st {};
  if (::stat(exe.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return fail(ErrorKind::InvalidInput, "could not start " + base::display_path(exe) + ": not a regular file");
  }

  // A server that holds the seat without taking connections is ended first,
  // and the user hears of it: its sessions end with it.
  const std::optional<std::uint32_t> stranded = spawn::reap_stranded(local.seat);
  Result<Brought> brought = launch(local, exe);
  if (!stranded) return brought;
  const std::string ended = fmt::format("stopped a stranded server (pid {}), ending its sessions", *stranded);
  if (!brought) return fail(std::move(brought).error().add_context(ended + ", but no new one started"));
  brought->report.text = ended + "; " + brought->report.text;
  brought->report.json.push("stranded_pid", Value::u64(*stranded));
  return brought;
}

// Who runs the server now, when another command started it.
std::string started_by_another(std::optional<std::uint32_t> holder) {
  return "another command started the server that runs now" +
         (holder ? fmt::format(" (pid {})", *holder) : std::string());
}

// The report of a server brought up once the one asked has gone, and its
// sessions with it. One that answers without this start having launched it
// was started by another command meanwhile.
Report after_loss(const Local& local, const std::string& head, Brought fresh) {
  Value json = Value::object();
  json.push("restarted", Value::boolean(true));
  json.push("in_place", Value::boolean(false));
  json.push("sessions_kept", Value::boolean(false));
  json.push("start", std::move(fresh.report.json));
  const std::optional<singleton::Holder> holder = seat_holder(local);
  const std::string tail = fresh.launched ? fresh.report.text : started_by_another(holder ? holder->pid : std::nullopt);
  return {head + tail, std::move(json)};
}

// The server a stop or restart asked to end, as told apart from one another
// command starts meanwhile: its instance when it answered, and the pid that
// held the seat.
struct Asked {
  std::optional<std::string> instance;
  std::optional<std::uint32_t> pid;
};

// What runs once the server asked has gone: nothing, or a server another
// command started meanwhile, with the pid that holds the seat when known.
struct Afterwards {
  bool another_runs = false;
  std::optional<std::uint32_t> holder;
};

// The seat once it has settled: free, or naming a live pid. A lock held with
// no live pid is an ended server's last threads, another command clearing
// the seat's records, or a server another command is starting that has not
// written its pid yet; it is looked at again, as long as a stop waits for a
// server to exit, until it is one or the other.
std::optional<singleton::Holder> settled(const Local& local, std::optional<singleton::Holder> seen) {
  const auto deadline = Clock::now() + local.seat.limits.exit_wait;
  while (seen && !seen->pid && Clock::now() < deadline) {
    std::this_thread::sleep_for(local.seat.limits.step);
    seen = seat_holder(local);
  }
  return seen;
}

// Ends the server over its pane socket, escalating to signals, and checks
// that the one asked neither answers nor holds the seat it held. Once the
// asked pid is no longer alive, that server has stopped, and a lock held by
// a live pid is another command's server; one held with no live pid yet is
// waited on until it settles.
Result<Afterwards> stop_server(const Local& local, const Asked& asked) {
  spawn::stop(local.seat);
  if (local.after_stop) local.after_stop();
  const Result<DaemonVersion> now = probe(local);
  std::optional<singleton::Holder> holder = seat_holder(local);
  const bool still_held = asked.pid && holder && holder->pid == asked.pid;
  const bool still_answers = now && (asked.instance ? now->instance == *asked.instance : !holder || still_held);
  if (still_answers) return fail(ErrorKind::Other, "the server did not shut down on request");
  if (still_held) {
    return fail(ErrorKind::Other, "the server did not shut down on request" + spawn::seat_holder_note(local.seat));
  }
  if (!now) holder = settled(local, std::move(holder));
  return Afterwards{now || holder, holder ? holder->pid : std::nullopt};
}

// A stop's report: whether it ended a server that ran when it looked, and
// which server runs now, when another command started one meanwhile.
Report stop_report(bool ended, const Afterwards& after) {
  Value json = Value::object();
  json.push("stopped", Value::boolean(ended));
  if (!after.another_runs) {
    if (ended) return {"stopped", std::move(json)};
    json.push("running", Value::boolean(false));
    return {"the server is not running", std::move(json)};
  }
  json.push("running", Value::boolean(true));
  json.push("pid", after.holder ? Value::u64(*after.holder) : Value());
  return {(ended ? "stopped; " : "the server had already stopped; ") + started_by_another(after.holder),
          std::move(json)};
}

// What a stop reports when the pid daemon.lock records had already ended
// before it looked: nothing was its to end. It says what runs once the seat
// has settled.
Result<Outcome> after_recorded_ended(const Local& local, std::uint32_t ended) {
  const std::optional<singleton::Holder> now = settled(local, seat_holder(local));
  if (!now || now->pid) {
    return Outcome::of(stop_report(false, Afterwards{now.has_value(), now ? now->pid : std::nullopt}));
  }
  return fail(ErrorKind::Other,
              fmt::format("the recorded server (pid {}) had already ended, but the server seat is still held by a "
                          "process that has not written its pid — a server still starting, or a hung one; find the "
                          "holder of {} before killing anything",
                          ended, base::display_path(*local.seat.config_dir / singleton::LOCK_FILE_NAME)));
}

Result<Outcome> stop_and_start(const Local& local, const Asked& asked, bool hard) {
  // Refused before the stop, so that a start that may not happen does not
  // leave the user without a server.
  ORVANE_TRY(ready_to_start(local));
  ORVANE_TRY(stop_server(local, asked));
  Result<Brought> fresh = bring_up(local);
  if (!fresh) {
    return fail(
        std::move(fresh).error().add_context("the server was stopped and its sessions ended, but no new "
                                             "one started"));
  }
  const std::string head = std::string(fresh->launched ? "stopped and started" : "stopped") +
                           (hard ? "" : " (this server cannot restart in place)") + "; sessions ended; ";
  return Outcome::of(after_loss(local, head, std::move(*fresh)));
}

// The server a restart asked was changed by another command meanwhile: the
// report says what runs now.
base::Error changed_meanwhile(std::string_view when, std::optional<std::uint32_t> holder) {
  return base::Error(ErrorKind::Other,
                     fmt::format("the server was restarted or replaced by something else {}; {}", when,
                                 holder ? fmt::format("pid {} holds the server seat now", *holder)
                                        : std::string("another server answers now")));
}

// Why a hand-off did not happen, told from what runs now: a server stopped or
// replaced meanwhile is not said to have refused.
base::Error not_handed_off(const Local& local, const DaemonVersion& old, const base::Error& why) {
  const Result<DaemonVersion> now = probe(local);
  if (now && now->instance == old.instance) {
    return base::Error(ErrorKind::Other,
                       "the server refused to restart in place and was left running: " + why.to_string() + HARD_HINT);
  }
  const std::optional<std::uint32_t> holder = recorded_holder(local);
  if (!now && !holder) {
    return base::Error(ErrorKind::Other,
                       "the server was stopped by something else before it could restart in place; no server runs "
                       "now — `orvane server start` brings one up");
  }
  return changed_meanwhile("before it could restart in place", holder);
}

}  // namespace

Result<Outcome> restart_in_place(const Local& local, const DaemonVersion& old) {
  ORVANE_TRY_ASSIGN(const std::filesystem::path exe, server_exe());
  // The hand-off has its own, longer reply wait: the server answers only if
  // it refuses.
  PaneClient handing = pane_client(local);
  handing.with_reply_limit(orvane_core::client::pane::REPLY_LIMIT);
  // A server restarted in place keeps its process, and so the seat.
  const std::optional<std::uint32_t> asked = recorded_holder(local);
  if (auto handed = handing.hand_off(exe); !handed) return fail(not_handed_off(local, old, handed.error()));

  const auto deadline = Clock::now() + local.limits.handoff_wait;
  for (;;) {
    // A new image that answers slowly still counts, as long as it answers
    // before the deadline.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    Result<DaemonVersion> now = probe(local, std::max(local.limits.probe_reply, left));
    if (now && now->instance != old.instance) {
      const std::optional<std::uint32_t> holder = recorded_holder(local);
      if (asked && holder && holder != asked) return fail(changed_meanwhile("during the handoff", holder));
      const std::string builds = output::shown(now->build == old.build ? now->build : old.build + " -> " + now->build);
      Value json = Value::object();
      json.push("restarted", Value::boolean(true));
      json.push("in_place", Value::boolean(true));
      json.push("build", Value::string(now->build));
      json.push("sessions_kept", Value::boolean(true));
      return Outcome::of({"restarted in place (build " + builds + "); sessions kept running", std::move(json)});
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(local.limits.step);
  }

  if (probe(local)) {
    return fail(ErrorKind::Other,
                std::string("the server took the handoff but is still running its old image") + HARD_HINT);
  }
  if (recorded_holder(local)) {
    return fail(ErrorKind::TimedOut,
                "the server took the handoff but has not started answering within " +
                    whole_seconds(local.limits.handoff_wait) +
                    " — it still holds the server seat, so its sessions may yet survive; give it a moment and "
                    "check `orvane server status`");
  }
  ORVANE_TRY_ASSIGN(Brought fresh, bring_up(local));
  return Outcome::of(
      after_loss(local, "the server went away during the handoff, ending its sessions; ", std::move(fresh)));
}

Local Local::from_environment() { return Local{spawn::Seat::from_environment(), Limits{}, {}}; }

Result<std::filesystem::path> server_exe() {
  if (const char* named = std::getenv(PROGRAM_VAR); named && *named) return std::filesystem::path(named);
  if (auto found = lookup::beside_self_or_on_path(PROGRAM_NAME, executable_file_at)) return *found;
  return fail(ErrorKind::NotFound, fmt::format("could not find {} next to this binary or on PATH — install it, or "
                                               "point {} at it",
                                               PROGRAM_NAME, PROGRAM_VAR));
}

bool running(const Local& local) { return probe(local).has_value(); }

Result<Outcome> start(const Local& local) {
  ORVANE_TRY_ASSIGN(Brought brought, bring_up(local));
  return Outcome::of(std::move(brought.report));
}

Result<Outcome> stop(const Local& local, stdio::Warnings& warnings) {
  // Stopping needs only the shutdown request and signals to the proven
  // holder; where nothing may be written, the seat files it would clear stay
  // as they are.
  if (base::Status dir = writable_dir(local); !dir) {
    warnings.warn(std::move(dir).error().add_context("leaving the seat files as they are").to_string());
  } else {
    for (const base::Error& foreign : foreign_seat_records(local)) warnings.warn(foreign.to_string());
  }
  const Result<DaemonVersion> answer = probe(local);
  const std::optional<std::uint32_t> holder = recorded_holder(local);
  // Answering, or holding the seat and taking connections however slowly:
  // a server that is there, stopped on request like any other.
  if (answer || holder_taking_connections(local)) {
    const Asked asked{answer ? std::optional(answer->instance) : std::nullopt, holder};
    ORVANE_TRY_ASSIGN(const Afterwards after, stop_server(local, asked));
    return Outcome::of(stop_report(true, after));
  }
  if (holder) {
    // Only a stranded server whose pid was alive when seen is this stop's to
    // end.
    const std::optional<singleton::Holder> seen = seat_holder(local);
    const bool seen_alive = seen && seen->pid == holder;
    if (seen_alive) spawn::stop(local.seat);
    if (local.after_stop) local.after_stop();
    if (!seen_alive) return after_recorded_ended(local, *holder);
    // It has stopped once its pid is no longer alive, whatever daemon.lock
    // still names: a server starting locks it before it writes its own pid.
    const std::optional<singleton::Holder> now = seat_holder(local);
    if (now && now->pid == holder) {
      return fail(ErrorKind::Other, "the stranded server could not be reaped" + spawn::seat_holder_note(local.seat));
    }
    Value json = Value::object();
    json.push("stopped", Value::boolean(true));
    json.push("stranded", Value::boolean(true));
    json.push("pid", Value::u64(*holder));
    return Outcome::of({fmt::format("stopped a stranded server (pid {})", *holder), std::move(json)});
  }
  return Outcome::of(stop_report(false, {}));
}

Result<Outcome> restart(const Local& local, bool hard) {
  // A hard restart ends a holder that has not answered as it ends one that
  // has, so it has no reason to wait for an answer.
  const Found found = look_for_server(local, hard ? milliseconds(0) : local.limits.start_wait);
  if (!found.answer) {
    if (!found.silent_holder) return start(local);
    // Only what the user asked to end is ended.
    if (!hard) return fail(left_running(*found.silent_holder, found.answer.error()));
    return stop_and_start(local, {std::nullopt, found.silent_holder}, true);
  }
  const DaemonVersion& old = *found.answer;
  const bool can_hand_off = std::find(old.features.begin(), old.features.end(), HANDOFF_FEATURE) != old.features.end();
  if (!hard && can_hand_off) return restart_in_place(local, old);
  return stop_and_start(local, {old.instance, recorded_holder(local)}, hard);
}

Result<Outcome> logs(const Local& local, stdio::Warnings& warnings) {
  if (!local.seat.config_dir) return fail(ErrorKind::NotFound, "no config directory, so no log file location");
  const std::filesystem::path file = *local.seat.config_dir / LOG_FILE_NAME;
  std::string text = base::display_path(file) + "\n";
  Value lines = Value::array();
  if (auto tail = tail_lines(file, LOG_TAIL_LINES, LOG_TAIL_BYTES)) {
    for (std::string& line : *tail) {
      // Panes' titles and commands reach the log: on a terminal they are
      // server text like any other.
      text += output::shown(line) + "\n";
      lines.as_array().push_back(Value::string(std::move(line)));
    }
  } else {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      warnings.warn("not reading " + base::display_path(file) + ": it is a symbolic link");
    }
    text += std::string(NO_LOG_YET) + "\n";
  }
  Value json = Value::object();
  json.push("path", Value::string(base::display_path(file)));
  json.push("lines", std::move(lines));
  return Outcome::of({std::move(text), std::move(json)});
}

std::optional<std::vector<std::string>> tail_lines(const std::filesystem::path& file, std::size_t count,
                                                   std::size_t max_bytes) {
  // Non-blocking, so a FIFO or a device under the log's name cannot stall
  // the command; only regular files are read, and never through a link that
  // could show any file of ours as the log.
  base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  const std::size_t size = static_cast<std::size_t>(st.st_size);
  const std::size_t floor = size > max_bytes ? size - max_bytes : 0;
  // A final line feed ends the last line rather than starting another, so
  // `count` lines are whole once count + 1 earlier line feeds are in.
  const std::size_t wanted = count + 1;
  constexpr std::size_t CHUNK = 64 * 1024;
  std::string window;
  std::size_t begin = size;
  std::size_t feeds = 0;
  while (begin > floor && feeds < wanted) {
    const std::size_t from = std::max(floor, begin > CHUNK ? begin - CHUNK : 0);
    std::string chunk(begin - from, '\0');
    std::size_t got = 0;
    while (got < chunk.size()) {
      const ssize_t n = ::pread(fd.get(), chunk.data() + got, chunk.size() - got, static_cast<off_t>(from + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;  // the file shrank meanwhile
      got += static_cast<std::size_t>(n);
    }
    chunk.resize(got);
    feeds += static_cast<std::size_t>(std::count(chunk.begin(), chunk.end(), '\n'));
    window.insert(0, chunk);
    begin = from;
  }

  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < window.size()) {
    std::size_t end = window.find('\n', at);
    std::string_view line(window.data() + at, (end == std::string::npos ? window.size() : end) - at);
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    at = end == std::string::npos ? window.size() : end + 1;
  }
  // Read from the middle of the file, the first line may be cut short.
  if (begin > 0 && !lines.empty()) lines.erase(lines.begin());
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  for (std::string& line : lines) line = base::unicode::to_utf8_lossy(line);
  return lines;
}

}  // namespace orvane::server

namespace orvane::cli {
namespace {

using orvane_core::base::Result;
using server::Local;

// These commands act on this machine's server and refuse the machine option
// rather than quietly acting locally anyway.
orvane_core::base::Status local_only(std::string_view verb, const std::optional<std::string>& machine) {
  if (!machine) return {};
  return orvane_core::base::fail(
      orvane_core::base::ErrorKind::InvalidInput,
      "`orvane server " + std::string(verb) + "` manages only the server on THIS machine — with -m " + *machine +
          " it would still have acted on the LOCAL server, so it was refused; a remote machine's server "
          "lifecycle is handled by the install/reconnect flows, not the CLI");
}

}  // namespace

constinit const GroupEntry command::Server::entry{"server", "The orvane-server process on this machine"};

constinit const Entry<server_cmd::Start> server_cmd::Start::entry{
    "start", "Start the server on this machine",
    [](const server_cmd::Start&, const commands::Inputs& in) -> Result<commands::Outcome> {
      ORVANE_TRY(local_only("start", in.machine));
      return server::start(Local::from_environment());
    }};

constinit const Entry<server_cmd::Stop> server_cmd::Stop::entry{
    "stop", "Stop the server; sessions end",
    [](const server_cmd::Stop&, const commands::Inputs& in) -> Result<commands::Outcome> {
      ORVANE_TRY(local_only("stop", in.machine));
      return server::stop(Local::from_environment(), in.warnings);
    }};

constinit const Entry<server_cmd::Restart> server_cmd::Restart::entry{
    "restart", "Restart in place; sessions keep running (--hard: stop, then start)",
    [](parser::CommandSpec& c) {
      c.args.push_back(parser::flag("hard", "hard", "Stop, then start — every session ends"));
    },
    [](const parser::Matches& m) { return server_cmd::Restart{m.flag("hard")}; },
    [](const server_cmd::Restart& cmd, const commands::Inputs& in) -> Result<commands::Outcome> {
      ORVANE_TRY(local_only("restart", in.machine));
      return server::restart(Local::from_environment(), cmd.hard);
    }};

constinit const Entry<server_cmd::Logs> server_cmd::Logs::entry{
    "logs", "Tail the server log",
    [](const server_cmd::Logs&, const commands::Inputs& in) -> Result<commands::Outcome> {
      ORVANE_TRY(local_only("logs", in.machine));
      return server::logs(Local::from_environment(), in.warnings);
    }};

}  // namespace orvane::cli
