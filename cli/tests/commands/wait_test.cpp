// wait against a fake backend and clock: the polls it makes, with which
// pauses and bounds, and how it ends.

#include "commands/wait.h"

#include <chrono>
#include <limits>

#include <gtest/gtest.h>

#include "commands/pane_fake.h"
#include "output/output.h"

namespace orvane::commands {
namespace {

using namespace std::chrono_literals;
using orvane::testing::FakeClock;
using orvane::testing::json_text;
using orvane::testing::PaneFake;
using orvane::testing::reply;
using orvane_core::base::ErrorKind;
using orvane_core::base::fail;
using orvane_core::daemon::control::ControlRequest;
using orvane_core::daemon::control::ReplyOk;
using orvane_core::daemon::protocol::PaneProcs;
namespace json = orvane_core::base::json;

// Wraps comma-joined entries in an agent_states reply. An empty string gives an empty list, which
// the tests use for a pane where no agent reports.
std::string states(const std::string& entries) { return R"({"ok":{"agent_states":[)" + entries + "]}}"; }
// Builds one agent_states element for a pane. The closing "}}" ends both the nested state object
// and the entry. The message field is left out when message is null, which the JSON later shows as
// "message":null.
std::string entry(int pane, const char* status, int activity, const char* message = nullptr) {
  std::string out = R"({"pane_id":)" + std::to_string(pane) + R"(,"agent":"Claude","state":{"status":")" + status +
                    R"(","activity":)" + std::to_string(activity);
  if (message) out += R"(,"message":")" + std::string(message) + "\"";
  return out + "}}";
}
// Builds a machine tree holding one pane. The tests use live=false for a pane that is gone, which
// wait reports as exit.
std::string machine_with(int pane, bool live) {
  return R"({"ok":{"machine_tree":{"workspaces":[],"panes":[{"id":)" + std::to_string(pane) + R"(,"title":"","live":)" +
         (live ? "true" : "false") + "}]}}}";
}
// A parse failure marks the test failed, but it returns a default PaneProcs so the test keeps
// running instead of dereferencing an empty result.
PaneProcs procs_of(const std::string& text) {
  auto parsed = json::from_text<PaneProcs>(text);
  EXPECT_TRUE(parsed) << parsed.error().to_string();
  return parsed ? *parsed : PaneProcs{};
}
// A single foreground shell with at_prompt true. freeness_of reads this as Free.
const char* const AT_PROMPT =
    R"({"procs":[{"pid":1,"name":"sh","depth":0,"foreground":true,"memory_bytes":0}],"ports":[],"probe":{"state":"ok"},"context":{"local_pty":true,"at_prompt":true,"remote_prompt_seen":false}})";
// The shell is in the background, make is in the foreground and at_prompt is false. The test under
// --changed uses this as the busy step between two prompt replies.
const char* const RUNNING =
    R"({"procs":[{"pid":1,"name":"sh","depth":0,"foreground":false,"memory_bytes":0},{"pid":2,"name":"make","depth":1,"foreground":true,"memory_bytes":0}],"ports":[],"probe":{"state":"ok"},"context":{"local_pty":true,"at_prompt":false,"remote_prompt_seen":false}})";
// An ssh process with a remote context, no at_prompt and remote_prompt_seen false. Freeness cannot
// be decided here, and the reason names the target "box".
const char* const REMOTE =
    R"({"procs":[{"pid":1,"name":"ssh","depth":0,"foreground":true,"memory_bytes":0}],"ports":[],"probe":{"state":"ok"},"context":{"remote":{"kind":"ssh","argv":["ssh","box"],"target":"box"},"local_pty":true,"remote_prompt_seen":false}})";

// Targets "%7" with a 500 ms interval, which matches the 500 ms sleeps expected below. The timeout
// is in seconds: a timeout of 2 gives a first request limit of 2000 ms.
cli::WaitArgs wait_args(std::vector<cli::WaitState> until, std::optional<std::uint64_t> timeout = std::nullopt,
                        bool changed = false) {
  return cli::WaitArgs{std::string("%7"), std::move(until), timeout, changed, 500};
}
const std::vector<cli::WaitState> DEFAULT_STATES{cli::WaitState::Waiting, cli::WaitState::Done, cli::WaitState::Exit};

// Flattens a wait result for assertions. text, json and status are filled only when the outcome
// succeeded, and status is 0 when no exit status was set.
struct Waited {
  orvane_core::base::Result<Outcome> outcome;
  std::string text;
  std::string json;
  int status = 0;
};

// Passes empty inputs and the fake clock, so every sleep is recorded in clock.sleeps instead of
// being slept.
Waited run_wait(PaneFake& backend, FakeClock& clock, const cli::WaitArgs& args) {
  Waited out{wait(args, {}, backend, clock), "", "", 0};
  if (out.outcome) {
    out.text = out.outcome->report.text;
    out.json = json_text(out.outcome->report.json);
    out.status = out.outcome->exit_status.value_or(0);
  }
  return out;
}

// Three polls: working 1, working 2, then pane 7 waiting. Pane 8's "done" in the same reply is
// ignored because only the targeted pane counts. The waiting state differs from the first poll's
// working state, so the result is not stale.
TEST(Wait, AnAgentReachingAnAwaitedState) {
  PaneFake backend;
  FakeClock clock;
  backend.agent_states = {reply(states(entry(7, "working", 1))), reply(states(entry(7, "working", 2))),
                          reply(states(entry(8, "done", 0) + "," + entry(7, "waiting", 2, "needs input")))};
  auto done = run_wait(backend, clock, wait_args(DEFAULT_STATES));
  ASSERT_TRUE(done.outcome) << done.outcome.error().to_string();
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.text, "pane %7: waiting — needs input");
  EXPECT_EQ(
      done.json,
      R"({"pane":7,"status":"waiting","matched":true,"stale":false,"activity":2,"message":"needs input","session_id":null})");
  // Three polls take two sleeps of the 500 ms interval. No sleep follows the matching poll.
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::nanoseconds>{500ms, 500ms}));
  // Without a deadline no request is cut short.
  EXPECT_TRUE(backend.limits.empty());
}

TEST(Wait, ChangedCountsStatusOrActivityAgainstTheFirstPoll) {
  {  // Already waiting: success at once, marked stale; with --changed the wait goes on.
    PaneFake backend;
    FakeClock clock;
    backend.agent_states = {reply(states(entry(7, "waiting", 4)))};
    // The first poll already matches, so the wait ends at once and the report says the state is
    // unchanged since the wait began.
    auto stale = run_wait(backend, clock, wait_args(DEFAULT_STATES));
    EXPECT_EQ(stale.text, "pane %7: waiting (unchanged since the wait began)");
    EXPECT_NE(stale.json.find(R"("stale":true)"), std::string::npos);
    // With --changed the first poll (waiting, activity 4) is the baseline. The second identical
    // poll keeps waiting, and the third's activity 5 counts as a change.
    backend.agent_states = {reply(states(entry(7, "waiting", 4))), reply(states(entry(7, "waiting", 4))),
                            reply(states(entry(7, "waiting", 5)))};
    auto moved = run_wait(backend, clock, wait_args(DEFAULT_STATES, std::nullopt, true));
    EXPECT_EQ(moved.text, "pane %7: waiting");
    // The stale run above made no sleep, so both sleeps on the shared clock come from this run's
    // three polls.
    EXPECT_EQ(clock.sleeps.size(), 2u);
  }
}

TEST(Wait, APaneThatIsGoneCountsAsExit) {
  PaneFake backend;
  FakeClock clock;
  // With no agent entry for the pane, wait asks MachineGet whether the pane still lives. Here it
  // does not, so the result is exit.
  backend.agent_states = {reply(states(""))};
  backend.machines = {reply(machine_with(7, false))};
  auto gone = run_wait(backend, clock, wait_args(DEFAULT_STATES));
  EXPECT_EQ(gone.status, 0);
  EXPECT_EQ(gone.text, "pane %7: exit (unchanged since the wait began)");
  EXPECT_EQ(
      gone.json,
      R"({"pane":7,"status":"exit","matched":true,"stale":true,"activity":null,"message":null,"session_id":null})");

  // Under --changed, exit seen on the first poll is not a change. The wait still ends, because an
  // exited pane cannot reach another state, but with matched false and status 1.
  auto changed = run_wait(backend, clock, wait_args(DEFAULT_STATES, std::nullopt, true));
  EXPECT_EQ(changed.status, 1);
  EXPECT_EQ(changed.text, "pane %7 exited before reaching the awaited state");
  EXPECT_EQ(
      changed.json,
      R"({"pane":7,"status":"exit","matched":false,"stale":true,"activity":null,"message":null,"session_id":null})");
}

TEST(Wait, EveryFourthPollWithAnEntryChecksThePaneStillLives) {
  PaneFake backend;
  FakeClock clock;
  backend.agent_states = {reply(states(entry(7, "working", 1)))};
  backend.machines = {reply(machine_with(7, false))};
  // Only Done is awaited, so "working" never matches. With an agent entry present, the liveness
  // check happens only on every fourth poll, and the log expects four AgentStates before one
  // MachineGet.
  auto ended = run_wait(backend, clock, wait_args({cli::WaitState::Done}));
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.text, "pane %7 exited before reaching the awaited state");
  // The exit report keeps the activity from the last agent entry seen.
  EXPECT_NE(ended.json.find(R"("activity":1)"), std::string::npos);
  EXPECT_EQ(backend.log,
            (std::vector<std::string>{"AgentStates", "AgentStates", "AgentStates", "AgentStates", "MachineGet"}));
  // Awaiting exit, the same pane ends the wait in success.
  backend.log.clear();
  auto matched = run_wait(backend, clock, wait_args({cli::WaitState::Exit}));
  EXPECT_EQ(matched.status, 0);
  EXPECT_EQ(matched.text, "pane %7: exit (unchanged since the wait began)");
}

TEST(Wait, FreeIsReadOffTheProcessReport) {
  {  // At its prompt from the start.
    PaneFake backend;
    FakeClock clock;
    backend.agent_states = {reply(states(""))};
    backend.machines = {reply(machine_with(7, true))};
    backend.procs_replies = {procs_of(AT_PROMPT)};
    // At the prompt on the first poll: success at once, with text saying nothing ran while the
    // wait watched.
    auto free = run_wait(backend, clock, wait_args({cli::WaitState::Free}));
    EXPECT_EQ(free.status, 0);
    EXPECT_EQ(free.text, "pane %7: free (already free — nothing ran while we watched)");
  }
  {  // --changed: free only after something was seen running.
    PaneFake backend;
    FakeClock clock;
    backend.agent_states = {reply(states(""))};
    backend.machines = {reply(machine_with(7, true))};
    // The replies go at prompt, running, at prompt. Under --changed, free counts only after the
    // busy reply, so three polls take two sleeps.
    backend.procs_replies = {procs_of(AT_PROMPT), procs_of(RUNNING), procs_of(AT_PROMPT)};
    auto free = run_wait(backend, clock, wait_args({cli::WaitState::Free}, std::nullopt, true));
    EXPECT_EQ(free.status, 0);
    EXPECT_EQ(free.text, "pane %7: free");
    EXPECT_EQ(clock.sleeps.size(), 2u);
  }
  {  // Never seen busy: the time-out says so.
    PaneFake backend;
    FakeClock clock;
    backend.agent_states = {reply(states(""))};
    backend.machines = {reply(machine_with(7, true))};
    backend.procs_replies = {procs_of(AT_PROMPT)};
    // A 1 s timeout under --changed, with the pane never seen busy. Exit status 124 marks the
    // time-out, and the text adds a hint about the poll interval.
    auto late = run_wait(backend, clock, wait_args({cli::WaitState::Free}, 1, true));
    EXPECT_EQ(late.status, 124);
    EXPECT_EQ(late.text,
              "pane %7: still free — timed out\nnothing was ever seen running here — either the command never "
              "started, or it finished inside one --interval. Poll faster (--interval 100) or drop --changed");
  }
}

TEST(Wait, TwoUndecidedFreenessTestsEndAWaitOnlyForFreeOrExit) {
  const std::string reason =
      "this pane is connected to box, so its local process tree describes this end of the connection, not what is "
      "running on the far one — and the far shell has sent no prompt mark, so nothing here can tell an idle remote "
      "prompt from a running remote command. Install orvane's shell integration on the remote host, or wait on "
      "something observable from here (`--until exit`, or an agent status)";
  PaneFake backend;
  FakeClock clock;
  backend.agent_states = {reply(states(""))};
  backend.machines = {reply(machine_with(7, true))};
  backend.procs_replies = {procs_of(REMOTE)};
  // REMOTE makes freeness undecided. Awaiting only Free and Exit, nothing else could end the wait,
  // so it gives up after two undecided polls (one sleep) with status "unknown" and exit status 1.
  auto unknown = run_wait(backend, clock, wait_args({cli::WaitState::Free, cli::WaitState::Exit}));
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.text, "pane %7: cannot determine whether it is free — " + reason);
  EXPECT_EQ(unknown.json, R"({"pane":7,"status":"unknown","matched":false,"stale":true,"free_unknown":")" + reason +
                              R"(","activity":null,"message":null,"session_id":null})");
  EXPECT_EQ(clock.sleeps.size(), 1u);

  // With done awaited too the wait goes on, and the reason shows at the time-out.
  auto late = run_wait(backend, clock, wait_args({cli::WaitState::Free, cli::WaitState::Done}, 2));
  EXPECT_EQ(late.status, 124);
  EXPECT_EQ(late.text,
            "pane %7: still no-agent — timed out\ncould not determine whether this pane is free — " + reason);
  EXPECT_NE(late.json.find(R"("timed_out":true,"free_unknown":"this pane is connected to box)"), std::string::npos);
}

// What the server says (an agent's message, a remote target) is shown on a
// terminal, and goes byte for byte into the JSON.
TEST(Wait, ServerTextIsShownOnATerminal) {
  // In terminal mode, server text in the human report has control characters escaped. The flag is
  // global, so it is set back to false at the end of the test.
  output::set_terminal(true);
  {
    PaneFake backend;
    FakeClock clock;
    // The JSON escapes decode to ESC, BEL, CR and LF in the message. The text shows them as \e,
    // \x07, \r and \n, while the JSON carries them unchanged.
    backend.agent_states = {reply(states(entry(7, "waiting", 2, "ok?\\u001b]0;x\\u0007\\r\\nforged")))};
    auto done = run_wait(backend, clock, wait_args(DEFAULT_STATES));
    EXPECT_EQ(done.text, "pane %7: waiting — ok?\\e]0;x\\x07\\r\\nforged (unchanged since the wait began)");
    EXPECT_NE(done.json.find(R"("message":"ok?\u001b]0;x\u0007\r\nforged")"), std::string::npos) << done.json;
  }
  {
    std::string remote = REMOTE;
    // 14 is the length of "target":"box". This puts an ESC sequence into the remote target named
    // in the freeness reason.
    remote.replace(remote.find(R"("target":"box")"), 14, R"("target":"b\u001b[2Jox")");
    PaneFake backend;
    FakeClock clock;
    backend.agent_states = {reply(states(""))};
    backend.machines = {reply(machine_with(7, true))};
    backend.procs_replies = {procs_of(remote)};
    auto unknown = run_wait(backend, clock, wait_args({cli::WaitState::Free, cli::WaitState::Exit}));
    EXPECT_NE(unknown.text.find("this pane is connected to b\\e[2Jox, so its local"), std::string::npos)
        << unknown.text;
    // No raw ESC byte may reach the terminal text.
    EXPECT_EQ(unknown.text.find('\x1b'), std::string::npos);
  }
  output::set_terminal(false);
}

TEST(Wait, TheDeadlineBoundsSleepsAndRequests) {
  {  // A time-out of 0: one poll.
    PaneFake backend;
    FakeClock clock;
    backend.agent_states = {reply(states(""))};
    backend.machines = {reply(machine_with(7, true))};
    // With a timeout of 0 there is exactly one poll and no sleep. The empty agent list triggers
    // one MachineGet, and the live pane gives "no-agent" at the time-out.
    auto late = run_wait(backend, clock, wait_args(DEFAULT_STATES, 0));
    EXPECT_EQ(late.status, 124);
    EXPECT_EQ(late.text,
              "pane %7: still no-agent — timed out\nnothing is reporting agent status in this pane — for a plain "
              "command wait `--until free`, and for an agent check `orvane agents` for a missing status hook");
    EXPECT_EQ(
        late.json,
        R"({"pane":7,"status":"no-agent","matched":false,"stale":true,"timed_out":true,"free_unknown":null,"activity":null,"message":null,"session_id":null})");
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(backend.log, (std::vector<std::string>{"AgentStates", "MachineGet"}));
  }
  {  // 2 s with 800 ms polls: polls at 0, 0.8, 1.6 and at the deadline itself.
    PaneFake backend;
    FakeClock clock;
    backend.agent_states = {reply(states(entry(7, "working", 0)))};
    backend.machines = {reply(machine_with(7, true))};
    cli::WaitArgs args = wait_args(DEFAULT_STATES, 2);
    // With an 800 ms interval, the sleeps are 800, 800, then only the 400 ms left before the 2 s
    // deadline.
    args.interval = 800;
    auto late = run_wait(backend, clock, args);
    EXPECT_EQ(late.status, 124);
    EXPECT_EQ(late.text, "pane %7: still working — timed out");
    EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::nanoseconds>{800ms, 800ms, 400ms}));
    // Each request may take the time left, but at least a second.
    EXPECT_EQ(backend.limits, (std::vector<std::chrono::milliseconds>{2000ms, 1200ms, 1000ms, 1000ms, 1000ms}));
  }
  {  // A deadline beyond the clock's range is no deadline.
    PaneFake backend;
    FakeClock clock;
    backend.agent_states = {reply(states(entry(7, "working", 0))), reply(states(entry(7, "done", 0)))};
    // The maximum uint64 seconds cannot be added to the clock. The wait runs unbounded, so no
    // request goes through control_within and no limits are recorded.
    auto done = run_wait(backend, clock, wait_args(DEFAULT_STATES, std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(done.status, 0);
    EXPECT_TRUE(backend.limits.empty());
  }
}

// A server that stops answering mid-wait: the request's own deadline ends it
// as an error, unless the wait's deadline came first.
class StallingFake : public PaneFake {
 public:
  // Set by each test so a stalled request can move fake time forward by its limit.
  FakeClock* clock = nullptr;
  // How many requests get a real answer before every later one stalls.
  int answered = 1;
  // Records the limit in the inherited limits list, as the assertions on limits expect, then
  // answers or stalls.
  backend::Result<ReplyOk> control_within(ControlRequest request, std::chrono::milliseconds limit) override {
    limits.push_back(limit);
    return stall(std::move(request), limit);
  }
  // A request with no wait deadline stalls for a fixed 5000 ms. That is the "after 5s" in the
  // error the third case expects.
  backend::Result<ReplyOk> control(ControlRequest request) override { return stall(std::move(request), 5000ms); }

 private:
  // The post-decrement means answered=1 lets exactly one request through. A stalled request
  // advances the clock by its limit and fails TimedOut. The message gives whole seconds by integer
  // division, so 2500 ms shows as "2s".
  backend::Result<ReplyOk> stall(ControlRequest request, std::chrono::milliseconds limit) {
    if (answered-- > 0) return PaneFake::control(std::move(request));
    clock->at += limit;
    return fail(ErrorKind::TimedOut, "control request 2 timed out after " + std::to_string(limit.count() / 1000) + "s");
  }
};

TEST(Wait, AStuckPollEndsAtTheDeadlineOrWithItsOwnError) {
  {
    StallingFake backend;
    FakeClock clock;
    backend.clock = &clock;
    backend.agent_states = {reply(states(entry(7, "working", 3)))};
    // The first poll answers "working". After a 500 ms sleep, the second request gets the
    // remaining 2500 ms and stalls for all of it.
    auto late = run_wait(backend, clock, wait_args(DEFAULT_STATES, 3));
    EXPECT_EQ(late.status, 124);
    EXPECT_EQ(late.text,
              "pane %7: still working — timed out\nthe server had not answered when the time ran out: control request "
              "2 timed out after 2s");
    // The test expects the clock, less one hour, to stand at exactly the 3 s deadline: a 500 ms
    // sleep plus a 2500 ms stall.
    EXPECT_EQ(clock.at.time_since_epoch() - std::chrono::hours(1), 3000ms);
    // Because the wait's deadline ran out, the stall becomes a time-out report with the last known
    // status, not an error.
    EXPECT_NE(late.json.find(R"("status":"working","matched":false,"stale":true,"timed_out":true)"), std::string::npos);
  }
  {  // Stuck from the first poll: nothing is known.
    StallingFake backend;
    FakeClock clock;
    backend.clock = &clock;
    backend.answered = 0;
    // With no answer at all, no status is known. The time-out report gives "unknown", with
    // activity and message null.
    auto late = run_wait(backend, clock, wait_args(DEFAULT_STATES, 0));
    EXPECT_EQ(late.status, 124);
    EXPECT_EQ(
        late.json,
        R"({"pane":7,"status":"unknown","matched":false,"stale":true,"timed_out":true,"free_unknown":null,"activity":null,"message":null,"session_id":null})");
  }
  {
    StallingFake backend;
    FakeClock clock;
    backend.clock = &clock;
    backend.agent_states = {reply(states(entry(7, "working", 3)))};
    // Without a deadline, the request's own time-out is returned as the wait's error instead of a
    // report.
    auto failed = run_wait(backend, clock, wait_args(DEFAULT_STATES));
    ASSERT_FALSE(failed.outcome);
    EXPECT_EQ(failed.outcome.error().to_string(), "control request 2 timed out after 5s");
  }
}

TEST(Wait, RefusesAWrongReplyAndAMissingTarget) {
  PaneFake backend;
  FakeClock clock;
  // A reply of the wrong kind is refused with an error naming the request and the reply kind.
  backend.agent_states = {reply(R"({"ok":"unit"})")};
  auto wrong = run_wait(backend, clock, wait_args(DEFAULT_STATES));
  ASSERT_FALSE(wrong.outcome);
  EXPECT_EQ(wrong.outcome.error().to_string(), "the server answered AgentStates with Unit");

  backend.log.clear();
  // With no target given, wait fails before sending any request, so the log stays empty.
  auto outside = wait(cli::WaitArgs{std::nullopt, DEFAULT_STATES, std::nullopt, false, 500}, {}, backend, clock);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().to_string(), "not inside a orvane shell — pass an explicit %pane/@tab/workspace");
  EXPECT_TRUE(backend.log.empty());
}

TEST(Freeness, ByContextProcessesAndPromptMarks) {
  using Kind = Freeness::Kind;
  const std::string proc_fg = R"({"pid":1,"name":"sh","depth":0,"foreground":true,"memory_bytes":0})";
  const std::string proc_bg = R"({"pid":1,"name":"sh","depth":0,"foreground":false,"memory_bytes":0})";
  // Builds a process report. An empty context string leaves out the context field, which the cases
  // use for a report without context.
  auto report = [](const std::string& procs, const std::string& context) {
    std::string text = R"({"procs":[)" + procs + R"(],"ports":[],"probe":{"state":"ok"})";
    if (!context.empty()) text += R"(,"context":)" + context;
    return procs_of(text + "}");
  };
  const std::string local = R"({"local_pty":true,"remote_prompt_seen":false})";
  const std::string local_prompt = R"({"local_pty":true,"at_prompt":true,"remote_prompt_seen":false})";
  const std::string local_busy = R"({"local_pty":true,"at_prompt":false,"remote_prompt_seen":false})";
  const std::string remote_marks =
      R"({"remote":{"kind":"ssh","argv":[],"target":"box"},"local_pty":true,"at_prompt":false,"remote_prompt_seen":true})";
  const std::string no_pty = R"({"local_pty":false,"remote_prompt_seen":false})";
  // An empty reason_start matches any reason, since every string starts with the empty string.
  struct Case {
    std::string procs, context;
    Kind kind;
    std::string reason_start;
  };
  // Without context, the foreground flag alone decides. With a local pty, at_prompt true means
  // free even with a foreground process. An empty tree counts as busy only when at_prompt is
  // false. Once remote prompt marks have been seen, a remote pane is decided by its processes.
  // With no local pty, freeness cannot be decided.
  const std::vector<Case> cases{
      {proc_bg, "", Kind::Free, ""},
      {proc_fg, "", Kind::Busy, ""},
      {"", "", Kind::Undetermined, "this server is too old"},
      {proc_bg, local, Kind::Free, ""},
      {proc_fg, local_prompt, Kind::Free, ""},
      {proc_fg, local, Kind::Busy, ""},
      {"", local_busy, Kind::Busy, ""},
      {"", local, Kind::Undetermined, "the pane's process tree came back empty"},
      {proc_fg, remote_marks, Kind::Busy, ""},
      {proc_bg, no_pty, Kind::Undetermined, "this pane is not backed by a pty on this machine, so"},
      {proc_bg, remote_marks, Kind::Free, ""},
  };
  // Each failure message prints the case's procs and context, so the failing row can be found.
  for (const auto& c : cases) {
    Freeness verdict = freeness_of(report(c.procs, c.context));
    EXPECT_EQ(verdict.kind, c.kind) << c.procs << " " << c.context;
    EXPECT_TRUE(verdict.reason.starts_with(c.reason_start)) << verdict.reason;
  }
}

}  // namespace
}  // namespace orvane::commands
