/*
 * Blocks until one pane reaches a state listed in --until, exits, can no longer be judged free or
 * busy, or runs out of time. wait() turns the pane argument into an id and hands it to a Waiter.
 * The Waiter's run() loops: poll, decide, sleep for the interval. Each poll asks the server for
 * agent states and picks out this pane's entry. Without an entry it checks liveness in a machine
 * snapshot, and when `free` is awaited it judges the pane's process report with freeness_of. The
 * Waiter records the first poll as a baseline so that --changed can ignore a state that was
 * already present. The endings map to process statuses: a match returns a plain outcome, an exit
 * or undeterminable freeness returns 1, and a timeout returns 124.
 */
#include "commands/wait.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "cli/values.h"
#include "commands/command.h"
#include "commands/steps.h"
#include "output/output.h"
#include "output/warn.h"

namespace orvane::commands {
namespace {

namespace control = orvane_core::daemon::control;
namespace json = orvane_core::base::json;
using cli::WaitState;
using orvane_core::base::Error;
using orvane_core::base::ErrorKind;
using orvane_core::base::fail;
using orvane_core::base::Result;
using orvane_core::core::cli_agent::AgentSessionState;
using orvane_core::daemon::protocol::PaneProcs;
using std::chrono::milliseconds;

// A request made close to the deadline still gets this long, so that the
// poll at the deadline itself can be answered at all.
constexpr milliseconds LAST_POLL_GRACE{1000};

// Why freeness could not be told.
const char* const EMPTY_TREE_OLD_SERVER =
    "this server is too old to say where the pane's session lives, and its process tree came back empty";
// The reason given when a local pty pane has no processes and no prompt marks.
const char* const NOTHING_TO_READ =
    "the pane's process tree came back empty and its shell has sent no prompt marks, so there is nothing here to read "
    "freeness off — check `orvane procs` on this pane";

// Maps each state to the word used in the status text and in JSON. An unlisted value falls through
// to "exit".
const char* name_of(WaitState state) {
  switch (state) {
    case WaitState::Idle: return "idle";
    case WaitState::Working: return "working";
    case WaitState::Waiting: return "waiting";
    case WaitState::Done: return "done";
    case WaitState::NoAgent: return "no-agent";
    case WaitState::Free: return "free";
    case WaitState::Exit: return "exit";
  }
  return "exit";
}

// True only if a record with this id is marked live. A pane missing from the snapshot counts as
// gone.
bool listed_live(const orvane_core::core::machine::Machine& machine, std::uint64_t pane) {
  return std::any_of(machine.panes.begin(), machine.panes.end(),
                     [&](const auto& record) { return record.id == pane && record.live; });
}

// What one poll found.
struct Poll {
  // The pane's agent entry, or none when the agent states carry nothing for it.
  std::optional<AgentSessionState> entry;
  // The state this poll points to; it is replaced by Free when the freeness test says so.
  WaitState candidate = WaitState::NoAgent;
  // Whether this poll differs from the baseline taken on the first poll.
  bool changed = false;
};

// An absent text becomes a JSON null instead of a missing key.
json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? json::Value::string(*text) : json::Value();
}

// The members every ending ends with: what the agent entry said, if any.
void push_entry(json::Value& value, const std::optional<AgentSessionState>& entry) {
  // All three keys are always pushed, as nulls when there is no entry, so every ending has the
  // same JSON shape.
  value.push("activity", entry ? json::Value::u64(entry->activity) : json::Value());
  value.push("message", entry ? text_or_null(entry->message) : json::Value());
  value.push("session_id", entry ? text_or_null(entry->session_id) : json::Value());
}

// Holds one wait's settings, its baseline and its counters across polls; run() is its only entry
// point.
class Waiter {
 public:
  Waiter(const cli::WaitArgs& args, std::uint64_t pane, backend::Backend& backend, Clock& clock,
         stdio::Warnings& warnings)
      : args_(args),
        pane_(pane),
        backend_(backend),
        clock_(clock),
        warnings_(warnings),
        interval_(milliseconds(args.interval)) {
    // only_free_exit_ holds when every awaited state is `free` or `exit`. Then, once freeness
    // cannot be told, nothing except an exit or the deadline could end the wait, so the loop gives
    // up early.
    free_awaited_ = awaits(WaitState::Free);
    only_free_exit_ = free_awaited_ && std::all_of(args.until.begin(), args.until.end(), [](WaitState s) {
                        return s == WaitState::Free || s == WaitState::Exit;
                      });
  }

  Result<Outcome> run() {
    set_deadline();
    for (;;) {
      auto polled = poll();
      if (!polled) return stuck_or_failed(std::move(polled).error());
      Poll& now = *polled;
      // An awaited state ends the wait if --changed is off, or if it differs from the baseline.
      // For example, with `--until waiting --changed` and a pane already waiting at the first
      // poll, changed is false, so polling goes on.
      if (awaits(now.candidate) && (now.changed || !args_.changed)) return success(now, now.candidate);
      ++poll_count_;
      // Every fourth poll that found an agent entry also checks liveness (polls 4, 8, and so on),
      // because an entry alone does not show that the pane is gone. Polls without an entry already
      // check liveness inside poll().
      if (now.entry && poll_count_ % 4 == 0) {
        auto live = is_live();
        if (!live) return stuck_or_failed(std::move(live).error());
        if (!*live) return awaits(WaitState::Exit) ? success(now, WaitState::Exit) : exited(now);
      }
      // Exit comes only from a poll with no entry on a pane the snapshot no longer lists as live.
      if (now.candidate == WaitState::Exit) return exited(now);
      // Two Undetermined verdicts in a row; any Free or Busy verdict resets the count.
      if (undeterminable_count_ >= 2 && only_free_exit_) return undeterminable(now);
      // last_ is saved only once this poll has not ended the wait, and timed_out reports from it.
      last_ = now;
      // The deadline is checked after a poll, so at least one poll always runs. With --timeout 0,
      // the deadline is the start time: one poll runs, then the wait times out unless that poll
      // matched.
      if (deadline_ && clock_.now() >= *deadline_) return timed_out(std::nullopt);
      std::chrono::nanoseconds pause = interval_;
      // The sleep is cut to the time left, so the last poll lands at the deadline. For example,
      // with an interval of 500ms and 200ms left, it sleeps 200ms.
      if (deadline_) pause = std::min<std::chrono::nanoseconds>(pause, *deadline_ - clock_.now());
      if (pause > std::chrono::nanoseconds::zero()) clock_.sleep(pause);
    }
  }

 private:
  bool awaits(WaitState state) const {
    return std::find(args_.until.begin(), args_.until.end(), state) != args_.until.end();
  }

  // Now plus the time-out, unless that lies beyond what the clock can hold.
  void set_deadline() {
    // Without --timeout there is no deadline, and the loop ends only on a match, an exit or
    // undeterminable freeness.
    if (!args_.timeout) return;
    const Clock::time_point now = clock_.now();
    // The number of whole seconds between now and the clock's maximum. A timeout larger than that
    // leaves the deadline unset, so the wait is unbounded.
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
    if (room < 0 || *args_.timeout > static_cast<std::uint64_t>(room)) return;
    deadline_ = now + std::chrono::seconds(static_cast<std::int64_t>(*args_.timeout));
  }

  // How long a request may take: unbounded here without a deadline (its own
  // deadline applies), else the time left, but never less than the grace.
  std::optional<milliseconds> limit() const {
    // For example, 5.2s left gives 5200ms, while 300ms left, or a deadline already passed, gives
    // the 1000ms grace.
    if (!deadline_) return std::nullopt;
    return std::max(std::chrono::ceil<milliseconds>(*deadline_ - clock_.now()), LAST_POLL_GRACE);
  }

  // With a deadline, the snapshot request is bounded by limit(). Without one, pane_is_live does an
  // unbounded fetch.
  Result<bool> is_live() {
    if (auto bound = limit()) {
      ORVANE_TRY_ASSIGN(auto machine, fetch_machine_within(backend_, *bound));
      return listed_live(machine, pane_);
    }
    return pane_is_live(backend_, pane_);
  }

  Result<PaneProcs> procs() {
    if (auto bound = limit()) return backend_.procs_within(pane_, *bound);
    return backend_.procs(pane_);
  }

  Result<Poll> poll() {
    // Each poll asks for every pane's agent state, bounded by limit() when there is a deadline.
    ORVANE_TRY_ASSIGN(auto states, backend::ask<control::ReplyOk::AgentStates>(
                                       backend_, control::ControlRequest::AgentStates{}, limit()));
    Poll out;
    for (auto& state : states.value) {
      if (state.pane_id == pane_) {
        out.entry = std::move(state.state);
        break;
      }
    }
    bool test_freeness = false;
    if (out.entry) {
      // The numeric status becomes the baseline on the first poll that sees an entry, and is used
      // directly as the WaitState candidate below.
      const auto status = static_cast<std::uint8_t>(out.entry->status);
      if (!baseline_status_) {
        baseline_status_ = status;
        baseline_activity_ = out.entry->activity;
      }
      // The activity counter catches a turn that ends in the same status. For example, baseline
      // Working with activity 7, now Working with activity 8, counts as changed.
      out.changed = status != *baseline_status_ || out.entry->activity != baseline_activity_;
      out.candidate = static_cast<WaitState>(status);
      // The process report is read only if `free` is awaited and the agent's own state would not
      // end the wait.
      test_freeness = free_awaited_ && !awaits(out.candidate);
    } else {
      ORVANE_TRY_ASSIGN(bool live, is_live());
      if (!baseline_status_) {
        // NO_ENTRY lies outside the agent statuses, so an entry that appears later always compares
        // as changed.
        baseline_status_ = NO_ENTRY;
        baseline_activity_ = 0;
      }
      // A missing entry counts as a change only if the baseline poll had one.
      out.changed = *baseline_status_ != NO_ENTRY;
      if (!live) {
        out.candidate = WaitState::Exit;
      } else {
        out.candidate = WaitState::NoAgent;
        test_freeness = free_awaited_ && !awaits(WaitState::NoAgent);
      }
    }
    if (test_freeness) {
      ORVANE_TRY_ASSIGN(auto report, procs());
      Freeness verdict = freeness_of(report);
      switch (verdict.kind) {
        // A Free verdict counts as a change only after a Busy verdict was seen during this wait.
        // So with --changed, a pane that was already idle does not end the wait before anything
        // ran in it.
        case Freeness::Kind::Free:
          last_reason_.reset();
          undeterminable_count_ = 0;
          out.candidate = WaitState::Free;
          out.changed = busy_seen_;
          break;
        case Freeness::Kind::Busy:
          last_reason_.reset();
          undeterminable_count_ = 0;
          busy_seen_ = true;
          break;
        // The reason is kept for the final report. The counter tracks consecutive Undetermined
        // verdicts.
        case Freeness::Kind::Undetermined:
          last_reason_ = std::move(verdict.reason);
          ++undeterminable_count_;
          break;
      }
    }
    return out;
  }

  // A request that ran into the deadline ends the wait as a time-out; any
  // other failure is the command's error.
  Result<Outcome> stuck_or_failed(Error error) {
    // TimedOut or WouldBlock becomes a timeout only once the deadline has passed. Before that, the
    // same error is returned as the command's failure.
    const bool timed = error.kind() == ErrorKind::TimedOut || error.kind() == ErrorKind::WouldBlock;
    if (timed && deadline_ && clock_.now() >= *deadline_) return timed_out(error.to_string());
    return fail(std::move(error));
  }

  std::string head() const { return "pane %" + std::to_string(pane_); }

  // The members every ending starts with. `stale` is the inverse of `changed`.
  json::Value start_json(const char* status, bool matched, bool changed) const {
    json::Value value = json::Value::object();
    value.push("pane", json::Value::u64(pane_));
    value.push("status", json::Value::string(status));
    value.push("matched", json::Value::boolean(matched));
    value.push("stale", json::Value::boolean(!changed));
    return value;
  }

  Outcome success(const Poll& poll, WaitState state) const {
    std::string text = head() + ": " + name_of(state);
    if (poll.entry && poll.entry->message) text += " — " + output::shown(*poll.entry->message);
    // Adds a note when the match was already true at the baseline, which can only happen without
    // --changed.
    if (!poll.changed) {
      text += state == WaitState::Free ? " (already free — nothing ran while we watched)"
                                       : " (unchanged since the wait began)";
    }
    json::Value value = start_json(name_of(state), true, poll.changed);
    push_entry(value, poll.entry);
    return Outcome::of(Report{std::move(text), std::move(value)});
  }

  // The pane ended first. A warning is printed, and the process status is 1.
  Outcome exited(const Poll& poll) const {
    std::string text = head() + " exited before reaching the awaited state";
    warnings_.warn(text);
    json::Value value = start_json("exit", false, poll.changed);
    push_entry(value, poll.entry);
    return Outcome::exit(Report{std::move(text), std::move(value)}, 1);
  }

  // The reason comes from the last Undetermined verdict, or is empty if none was kept.
  Outcome undeterminable(const Poll& poll) const {
    warnings_.warn(head() + ": cannot determine whether it is free");
    std::string reason = last_reason_.value_or("");
    json::Value value = start_json("unknown", false, poll.changed);
    value.push("free_unknown", json::Value::string(reason));
    push_entry(value, poll.entry);
    return Outcome::exit(
        Report{head() + ": cannot determine whether it is free — " + output::shown(reason), std::move(value)}, 1);
  }

  // At the deadline, with the last finished poll; `stuck` says why the poll
  // under way when the time ran out never finished.
  Outcome timed_out(const std::optional<std::string>& stuck) const {
    // last_ is absent when no poll completed before the deadline. Then the status reads "unknown",
    // and the JSON uses a default Poll.
    const Poll poll = last_.value_or(Poll{});
    const char* name = last_ ? name_of(poll.candidate) : "unknown";
    std::string line = head() + ": still " + name + " — timed out";
    warnings_.warn(line);
    std::string text = line;
    // This hint appears when the pane stayed without an agent entry and `free` was not awaited.
    if (last_ && !free_awaited_ && poll.candidate == WaitState::NoAgent) {
      text +=
          "\nnothing is reporting agent status in this pane — for a plain command wait `--until free`, and for an "
          "agent check `orvane agents` for a missing status hook";
    }
    if (last_reason_) text += "\ncould not determine whether this pane is free — " + output::shown(*last_reason_);
    // A Free candidate that did not end the wait means --changed held it back. Without a Busy
    // verdict, changed stays false.
    if (last_ && poll.candidate == WaitState::Free && !busy_seen_) {
      text +=
          "\nnothing was ever seen running here — either the command never started, or it finished inside one "
          "--interval. Poll faster (--interval 100) or drop --changed";
    }
    if (stuck) text += "\nthe server had not answered when the time ran out: " + output::shown(*stuck);
    json::Value value = start_json(name, false, poll.changed);
    value.push("timed_out", json::Value::boolean(true));
    value.push("free_unknown", text_or_null(last_reason_));
    push_entry(value, poll.entry);
    // 124 follows the timeout(1) convention, so scripts can tell a timeout apart from an error.
    return Outcome::exit(Report{std::move(text), std::move(value)}, 124);
  }

  // The baseline value that stands for "no agent entry".
  static constexpr std::uint8_t NO_ENTRY = 4;

  // A reference: the WaitArgs must outlive the Waiter, as they do in wait(), which runs the Waiter
  // and returns.
  const cli::WaitArgs& args_;
  const std::uint64_t pane_;
  backend::Backend& backend_;
  Clock& clock_;
  stdio::Warnings& warnings_;
  const milliseconds interval_;
  std::optional<Clock::time_point> deadline_;
  bool free_awaited_ = false;
  bool only_free_exit_ = false;
  // An agent status (0 to 3) or NO_ENTRY, from the first poll on.
  std::optional<std::uint8_t> baseline_status_;
  std::uint64_t baseline_activity_ = 0;
  bool busy_seen_ = false;
  std::uint32_t undeterminable_count_ = 0;
  std::optional<std::string> last_reason_;
  std::uint32_t poll_count_ = 0;
  // The last poll that did not end the wait, used by timed_out.
  std::optional<Poll> last_;
};

}  // namespace

// Reads freeness in three cases. Without context, only the process tree counts. On a local,
// non-remote pty, a prompt mark or the absence of any foreground process decides. Otherwise, a
// prompt mark decides; a local pty with no foreground process is free, and anything more needs a
// remote prompt mark.
Freeness freeness_of(const PaneProcs& report) {
  using Kind = Freeness::Kind;
  const bool has_procs = !report.procs.empty();
  // An empty process list is never "no foreground", so an empty tree alone never reads as free.
  const bool no_foreground =
      has_procs && std::none_of(report.procs.begin(), report.procs.end(), [](const auto& p) { return p.foreground; });
  if (!report.context) {
    // No context: processes with none in the foreground read as free, processes with a foreground
    // one as busy, and an empty tree as undetermined.
    if (has_procs && no_foreground) return {Kind::Free, ""};
    if (has_procs) return {Kind::Busy, ""};
    return {Kind::Undetermined, EMPTY_TREE_OLD_SERVER};
  }
  const auto& context = *report.context;
  if (!context.remote && context.local_pty) {
    if (no_foreground || context.at_prompt == true) return {Kind::Free, ""};
    // at_prompt being set here means it is false, because true returned above. So a mark saying
    // "not at a prompt" counts as busy even with an empty tree.
    if (has_procs || context.at_prompt) return {Kind::Busy, ""};
    return {Kind::Undetermined, NOTHING_TO_READ};
  }
  if (context.at_prompt == true) return {Kind::Free, ""};
  if (no_foreground && context.local_pty) return {Kind::Free, ""};
  // Undetermined when no prompt mark has arrived, or when no remote prompt was ever seen. Only a
  // remote prompt seen together with a "not at prompt" mark reads as busy.
  if (!context.at_prompt || !context.remote_prompt_seen) {
    std::string where = context.remote ? "connected to " + context.remote->target
                                       : "not backed by a pty on this machine";
    return {Kind::Undetermined,
            "this pane is " + where +
                ", so its local process tree describes this end of the connection, not what is running on the far one "
                "— and the far shell has sent no prompt mark, so nothing here can tell an idle remote prompt from a "
                "running remote command. Install orvane's shell integration on the remote host, or wait on something "
                "observable from here (`--until exit`, or an agent status)"};
  }
  return {Kind::Busy, ""};
}

// An unbounded snapshot fetch, used when the Waiter has no deadline.
Result<bool> pane_is_live(backend::Backend& backend, std::uint64_t pane) {
  ORVANE_TRY_ASSIGN(auto machine, fetch_machine(backend));
  return listed_live(machine, pane);
}

// Uses the explicit pane argument if given, else the pane named in the environment context.
Result<Outcome> wait(const cli::WaitArgs& args, const address::Context& context, backend::Backend& backend,
                     Clock& clock, stdio::Warnings& warnings) {
  ORVANE_TRY_ASSIGN(std::uint64_t pane,
                    args.target ? address::parse_pane(*args.target) : address::pane_from_env(context));
  Waiter waiter(args, pane, backend, clock, warnings);
  return waiter.run();
}

}  // namespace orvane::commands

namespace orvane::cli {
namespace {

// A default the program states as a number becomes text once per process.
const std::string& interval_default() {
  // Built once, on the first call, and kept for the life of the process.
  static const std::string text = std::to_string(500);
  return text;
}

}  // namespace

constinit const Entry<command::Wait> command::Wait::entry{
    "wait",
    "Block until a pane's agent needs input, finishes its turn, or the pane exits — the orchestration primitive: "
    "`orvane wait %3 && orvane capture %3 --plain`",
    [](parser::CommandSpec& c) {
      c.args.push_back(
          parser::positional("target", "%PANE", "Pane to watch; defaults to $orvane_PANE inside a orvane shell"));
      parser::Arg until = parser::option("until", "until", "STATE,…",
                                         "States that end the wait; `free` waits for a plain command to finish");
      until.multiple = true;
      until.delimiter = ',';
      // Without --until, the wait ends on waiting, done or exit.
      until.defaults = {"waiting", "done", "exit"};
      until.possible = values::wait_state_values();
      until.reader = values::read_wait_state;
      c.args.push_back(std::move(until));
      parser::Arg timeout = parser::option("timeout", "timeout", "SECS",
                                           "Give up after this many seconds, with exit code 124 (the `timeout(1)` "
                                           "convention, so scripts can tell \"not yet\" from \"broken\")");
      timeout.reader = values::read_u64;
      c.args.push_back(std::move(timeout));
      c.args.push_back(parser::flag("changed", "changed",
                                    "Ignore the state the pane was already in — only wake on a state it moved into "
                                    "after the wait began; with `free`, wait until something has actually run (use "
                                    "this after `send`)"));
      parser::Arg interval = parser::option("interval", "interval", "MS", "Poll every this many milliseconds");
      // The help shows this text default, and the parse step's value_or(500) supplies the same
      // number. Both places must change together.
      interval.defaults = {interval_default()};
      interval.reader = values::read_interval;
      c.args.push_back(std::move(interval));
    },
    [](const parser::Matches& m) {
      // A missing interval falls back to 500ms, matching the default shown in the help.
      return command::Wait{WaitArgs{m.text("target"), m.all<WaitState>("until"), m.one<std::uint64_t>("timeout"),
                                    m.flag("changed"), m.one<std::uint64_t>("interval").value_or(500)}};
    },
    [](const command::Wait& cmd, const commands::Inputs& in) {
      return commands::wait(cmd.args, in.context, in.backend, commands::system_clock(), in.warnings);
    }};

}  // namespace orvane::cli
