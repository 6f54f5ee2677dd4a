// run, send, new, split and wait against a fake backend: what each sends, in
// which order and with which pauses, and how it ends.

#include <chrono>
#include <deque>
#include <limits>

#include <gtest/gtest.h>

#include "commands/fake_backend.h"
#include "commands/new_split.h"
#include "commands/run.h"
#include "commands/send.h"
#include "commands/wait.h"
#include "keys/keys.h"
#include "output/output.h"
#include "orvane_core/base/json.h"

namespace orvane::commands {
namespace {

using namespace std::chrono_literals;
using orvane::testing::reply;
using orvane_core::base::Error;
using orvane_core::base::ErrorKind;
using orvane_core::base::fail;
using orvane_core::daemon::protocol::PaneProcs;
using orvane_core::daemon::control::ControlRequest;
using orvane_core::daemon::control::ReplyOk;
namespace json = orvane_core::base::json;

// Time moves only when the command sleeps (or a test moves it).
class FakeClock final : public Clock {
 public:
  // The clock starts one hour past the epoch; the stalling test subtracts that hour to measure how
  // long a wait took.
  time_point at = time_point(std::chrono::hours(1));
  std::vector<std::chrono::nanoseconds> sleeps;
  std::vector<std::string>* log = nullptr;
  time_point now() override { return at; }
  // Each sleep moves `at` forward by exactly its duration, so time passes only through sleeps or
  // through a fake that moves `at` itself. With a log attached, the sleep is recorded in whole
  // milliseconds, such as "sleep 200", among the backend's calls.
  void sleep(std::chrono::nanoseconds duration) override {
    sleeps.push_back(duration);
    if (log) log->push_back("sleep " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
    at += duration;
  }
};

// The fake with the pane operations these commands use, answered from
// scripts: agent states and machine trees per call (the last one repeats).
class PaneFake : public orvane::testing::FakeBackend {
 public:
  // One ordered trace of every call: control request names, inputs, shells, run_spawn and
  // run_wait, plus the clock's sleeps when a test attaches it.
  std::vector<std::string> log;  // "input 3 hello", "spawn ...", control request names
  // This is compared against the number of sends made so far, counting from zero, so a value of 2
  // fails the third piece.
  std::optional<std::size_t> failing_input;  // the index of the send that fails
  // Each script is answered by next(), which keeps its last entry, so a one-entry script repeats
  // forever. An empty AgentStates or MachineGet script falls back to the replies map.
  std::deque<orvane_core::base::Result<ReplyOk>> agent_states;
  std::deque<orvane_core::base::Result<ReplyOk>> machines;
  std::deque<orvane_core::base::Result<PaneProcs>> procs_replies;
  // Records the time limit of each bounded request, in call order.
  std::vector<std::chrono::milliseconds> limits;  // of bounded requests
  // spawn_shell hands out this id and then increments it, while run_spawn returns it unchanged.
  // That is why run always reports pane 40.
  std::uint64_t next_pane = 40;
  // An empty value stands for a command whose exit code could not be known.
  std::optional<std::int32_t> exit_code = 0;
  std::vector<backend::RunSpec> spawned;
  std::size_t inputs = 0;

  // The name is logged before anything else. Scripted answers bypass FakeBackend::control, so they
  // never reach `requests`; only map-answered requests do.
  backend::Result<ReplyOk> control(ControlRequest request) override {
    std::string name(request.name());
    log.push_back(name);
    if (name == "AgentStates" && !agent_states.empty()) return next(agent_states);
    if (name == "MachineGet" && !machines.empty()) return next(machines);
    return FakeBackend::control(std::move(request));
  }
  // The limit is recorded and the request then goes through control, so the log reads the same
  // whether or not a request was bounded.
  backend::Result<ReplyOk> control_within(ControlRequest request, std::chrono::milliseconds limit) override {
    limits.push_back(limit);
    return control(std::move(request));
  }
  // With no script left, procs fails with "no procs scripted".
  backend::Result<PaneProcs> procs(std::uint64_t pane) override {
    log.push_back("procs " + std::to_string(pane));
    if (procs_replies.empty()) return fail(ErrorKind::Other, "no procs scripted");
    return next(procs_replies);
  }
  backend::Result<PaneProcs> procs_within(std::uint64_t pane, std::chrono::milliseconds limit) override {
    limits.push_back(limit);
    return procs(pane);
  }
  // The bytes go into the log as raw text, so control keys appear as their bytes, such as "\x03"
  // for c-c.
  backend::Status send_input(std::uint64_t pane, std::span<const std::uint8_t> bytes) override {
    std::string text(bytes.begin(), bytes.end());
    log.push_back("input " + std::to_string(pane) + " " + text);
    // `inputs` counts every attempt, including the one that fails, and so the index matches the
    // order of sends.
    if (failing_input && inputs == *failing_input) {
      ++inputs;
      return fail(Error(ErrorKind::ConnectionReset, "Connection reset by peer (os error 104)")
                      .add_context("sending input to pane %" + std::to_string(pane)));
    }
    ++inputs;
    return {};
  }
  backend::Result<std::uint64_t> spawn_shell(const orvane_core::core::session::WorkspaceId& ws,
                                             std::optional<std::string> cwd) override {
    // Only the first 8 characters of the workspace id are logged, for example "shell 11111111
    // ./proj".
    log.push_back("shell " + ws.to_string().substr(0, 8) + " " + cwd.value_or("-"));
    return next_pane++;
  }
  backend::Result<std::uint64_t> run_spawn(backend::RunSpec command) override {
    log.push_back("run_spawn");
    spawned.push_back(command);
    return next_pane;
  }
  backend::Result<std::optional<std::int32_t>> run_wait() override {
    log.push_back("run_wait");
    return exit_code;
  }

 private:
  // Returns the front answer and pops it only while more than one remains, so the last answer
  // repeats.
  template <class T>
  static T next(std::deque<T>& script) {
    T out = script.front();
    if (script.size() > 1) script.pop_front();
    return out;
  }
};

std::string json_text(const json::Value& value) { return json::to_string(value); }

// ----- send -----

keys::Key key(const char* name) { return *keys::parse(name); }

// first and second are the two positional words and env_pane is what orvane_PANE holds. A
// non-empty error means the case must fail and the backend must never be called.
struct SendCase {
  std::optional<std::string> first, second;
  bool enter = false;
  std::vector<const char*> keys;
  std::optional<std::string> env_pane;
  std::vector<std::string> log;  // or, when empty, the error
  std::string error = "";
};

TEST(Send, TheWordsDecideThePaneAndTheText) {
  const std::string first_message =
      "send needs TEXT after the pane address, or a --key to press — to type '%42' literally, name the pane too: send "
      "%PANE %42";
  // The cases pin how the words are read. "%42" or bare digits followed by text name the pane. "%"
  // followed by digits and other characters is refused. Other words starting with "%" are typed
  // into orvane_PANE's pane. A lone pane word with no text, Enter or key is refused as ambiguous.
  // Every piece after the first is preceded by a 200 ms pause.
  const std::vector<SendCase> cases{
      {std::nullopt, std::nullopt, false, {}, "3", {}, "send needs TEXT to type or a --key to press"},
      {std::nullopt, std::nullopt, false, {"c-c"}, "3", {"input 3 \x03"}},
      {std::nullopt, std::nullopt, true, {}, std::nullopt, {},
       "not inside a orvane shell — pass an explicit %pane/@tab/workspace"},
      {"%3", "hello", true, {}, std::nullopt, {"input 3 hello", "sleep 200", "input 3 \r"}},
      {"42", "hello", false, {}, std::nullopt, {"input 42 hello"}},
      {"hello", "world", false, {}, "3", {}, "'hello' is not a pane address — panes look like %42"},
      {"%42", std::nullopt, false, {}, "3", {}, first_message},
      {"42", std::nullopt, false, {}, "3", {},
       "send needs TEXT after the pane address, or a --key to press — to type '42' literally, name the pane too: send "
       "%PANE 42"},
      {"%42", std::nullopt, true, {}, std::nullopt, {"input 42 \r"}},
      {"42", std::nullopt, true, {}, "3", {},
       "'42' is a bare pane id and --enter has nothing to type — to press Enter in pane 42: send %42 --enter; to type "
       "'42' and press Enter, name the pane too: send %PANE 42 --enter"},
      {"42", std::nullopt, false, {"enter"}, std::nullopt, {"input 42 \r"}},
      {"42", std::nullopt, true, {"up"}, std::nullopt, {"input 42 \x1b[A", "sleep 200", "input 42 \r"}},
      {"%4x", std::nullopt, false, {}, "3", {}, "'%4x' is not a pane address — panes look like %42"},
      {"%abc", std::nullopt, false, {}, "3", {"input 3 %abc"}},
      {"%", std::nullopt, true, {}, "3", {"input 3 %", "sleep 200", "input 3 \r"}},
      {"hello", std::nullopt, false, {}, std::nullopt, {},
       "not inside a orvane shell — pass an explicit %pane/@tab/workspace"},
      {"hello", std::nullopt, false, {}, "junk", {},
       "orvane_PANE='junk' is not a pane id; unset it or pass %pane explicitly"},
      // Typed as given: no expansion, no line end, and an empty text is sent.
      {"%7", "$HOME `id` \"*\"", false, {}, std::nullopt, {"input 7 $HOME `id` \"*\""}},
      {"%7", "", false, {}, std::nullopt, {"input 7 "}},
      {"%7", "hi", true, {"c-c", "m-x", "tab"}, std::nullopt,
       {"input 7 hi", "sleep 200", "input 7 \x03", "sleep 200", "input 7 \x1bx", "sleep 200", "input 7 \t",
        "sleep 200", "input 7 \r"}},
  };
  // Each case gets a fresh backend and clock, and the clock logs into the backend's log so pauses
  // interleave with the inputs.
  for (const auto& c : cases) {
    cli::SendArgs args{c.first, c.second, c.enter, {}};
    for (const char* name : c.keys) args.keys.push_back(key(name));
    address::Context context{c.env_pane, std::nullopt, std::nullopt};
    PaneFake backend;
    FakeClock clock;
    clock.log = &backend.log;
    auto report = send(args, context, backend, clock);
    std::string label = c.first.value_or("-") + " " + c.second.value_or("-");
    if (!c.error.empty()) {
      ASSERT_FALSE(report) << label;
      EXPECT_EQ(report.error().to_string(), c.error) << label;
      // An empty log shows that argument errors are found before any byte is sent or any pause
      // taken.
      EXPECT_TRUE(backend.log.empty()) << label;
      continue;
    }
    ASSERT_TRUE(report) << label << ": " << report.error().to_string();
    EXPECT_EQ(backend.log, c.log) << label;
    EXPECT_EQ(report->text, "") << label;
  }
}

TEST(Send, ReportsThePaneTheTextAndTheKeys) {
  PaneFake backend;
  FakeClock clock;
  cli::SendArgs args{"%3", "hello", true, {key("C-c")}};
  auto report = send(args, {}, backend, clock);
  ASSERT_TRUE(report) << report.error().to_string();
  // The keys list spells each key in its canonical name ("C-c" as c-c, "esc" as escape), and
  // --enter adds "enter" at the end.
  EXPECT_EQ(json_text(report->json), R"({"pane":3,"sent":"hello","enter":true,"keys":["c-c","enter"]})");

  auto keys_only = send(cli::SendArgs{"%3", std::nullopt, false, {key("esc")}}, {}, backend, clock);
  ASSERT_TRUE(keys_only);
  // With no text, "sent" is the empty string rather than absent.
  EXPECT_EQ(json_text(keys_only->json), R"({"pane":3,"sent":"","enter":false,"keys":["escape"]})");
}

TEST(Send, AFailedPieceStopsTheRestAndKeepsWhatWasSent) {
  PaneFake backend;
  FakeClock clock;
  clock.log = &backend.log;
  // Index 2 fails the third piece, the up key. Its attempt is logged, but neither the pause nor
  // the Enter after it is sent.
  backend.failing_input = 2;
  auto report = send(cli::SendArgs{"%3", "ls", true, {key("c-c"), key("up")}}, {}, backend, clock);
  ASSERT_FALSE(report);
  // The error carries the pane context added by send_input, followed by the OS message.
  EXPECT_EQ(report.error().to_string(), "sending input to pane %3: Connection reset by peer (os error 104)");
  EXPECT_EQ(backend.log, (std::vector<std::string>{"input 3 ls", "sleep 200", "input 3 \x03", "sleep 200",
                                                   "input 3 \x1b[A"}));
}

// ----- run -----

const char* const WS_ID = "11111111-2222-4333-8444-555555555555";
// Two workspaces, alpha and beta, each have one tab whose layout is pane 5, and pane 5's cwd is
// /src/app. Split relies on alpha, the first, being chosen.
const std::string ONE_WS_MACHINE =
    R"({"ok":{"machine_tree":{"workspaces":[{"id":"11111111-2222-4333-8444-555555555555","name":"alpha","last_active":0,)"
    R"("tabs":[{"id":"aaaaaaaa-0000-4000-8000-000000000001","name":null,"sidebar_group":null,"root":{"Leaf":{"pane":5}}}],)"
    R"("active_tab":null},{"id":"22222222-2222-4333-8444-555555555555","name":"beta","last_active":0,)"
    R"("tabs":[{"id":"aaaaaaaa-0000-4000-8000-000000000002","name":null,"sidebar_group":null,"root":{"Leaf":{"pane":5}}}],)"
    R"("active_tab":null}],"panes":[{"id":5,"cwd":"/src/app","title":"","live":true}]}}})";

// Codes from 0 through 255 pass through. Anything larger or negative becomes 1, so 256 gives 1
// rather than the 0 that wrapping would give.
TEST(ExitStatus, CodesTheProcessStatusCannotCarryBecomeOne) {
  const std::vector<std::pair<std::int32_t, int>> cases{
      {0, 0}, {3, 3}, {255, 255}, {256, 1}, {512, 1}, {-1, 1}, {std::numeric_limits<std::int32_t>::min(), 1}};
  for (auto [code, status] : cases) EXPECT_EQ(exit_status_of(code), status) << code;
}

TEST(Run, PassesTheCommandsStatusThrough) {
  struct Case {
    std::optional<std::int32_t> code;
    int status;
    std::string json;
  };
  // An unknown exit code is reported as status 1 with exit_code_known false.
  const std::vector<Case> cases{
      {3, 3, R"({"pane":40,"exit":3,"exit_code_known":true,"kept":false})"},
      {256, 1, R"({"pane":40,"exit":1,"exit_code_known":true,"kept":false})"},
      {std::nullopt, 1, R"({"pane":40,"exit":1,"exit_code_known":false,"kept":false})"},
  };
  for (const auto& c : cases) {
    PaneFake backend;
    backend.exit_code = c.code;
    // The fields are keep, cwd, workspace name and argv. Without --keep or --ws, only run_spawn
    // and run_wait are called, with no control request.
    auto outcome = run(cli::RunArgs{false, std::nullopt, std::nullopt, {"sh", "-c", "exit 3"}}, {}, backend);
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    EXPECT_EQ(outcome->exit_status, c.status);
    EXPECT_EQ(outcome->report.text, "");
    EXPECT_EQ(json_text(outcome->report.json), c.json);
    EXPECT_EQ(backend.log, (std::vector<std::string>{"run_spawn", "run_wait"}));
  }
}

TEST(Run, TheWorkspaceComesFromWsOrAnIdInOrvaneWs) {
  const std::string keep_refused =
      "`run --keep` keeps the pane alive, so it must be filed into a workspace — pass --ws, or run inside a orvane "
      "shell where $orvane_WS names one";
  {  // orvane_WS that is no id: ignored, and --keep refused before anything starts.
    PaneFake backend;
    // "alpha" is not a workspace id, so the spawn gets no workspace. With --keep the run is
    // refused before anything starts.
    address::Context shell{std::nullopt, std::string("alpha"), std::nullopt};
    auto plain = run(cli::RunArgs{false, std::nullopt, std::nullopt, {"true"}}, shell, backend);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(backend.spawned.at(0).ws);
    backend.log.clear();
    auto kept = run(cli::RunArgs{true, std::nullopt, std::nullopt, {"true"}}, shell, backend);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().to_string(), keep_refused);
    EXPECT_TRUE(backend.log.empty());
  }
  {  // --ws by name fetches the layout even without --keep.
    PaneFake backend;
    backend.replies["MachineGet"] = reply(ONE_WS_MACHINE);
    // --ws names a workspace, which is resolved through MachineGet to beta's id. An unknown name
    // fails without a second spawn.
    auto named = run(cli::RunArgs{false, std::nullopt, std::string("beta"), {"true"}}, {}, backend);
    ASSERT_TRUE(named);
    EXPECT_EQ(backend.spawned.at(0).ws->to_string(), "22222222-2222-4333-8444-555555555555");
    auto missing = run(cli::RunArgs{false, std::nullopt, std::string("gamma"), {"true"}}, {}, backend);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "no workspace named 'gamma' — `orvane ls` lists them");
    EXPECT_EQ(backend.spawned.size(), 1u);
  }
  {  // --keep: the tab is made after the pane exists, with the cwd as typed.
    PaneFake backend;
    backend.replies["TabCreate"] = reply(R"({"ok":"unit"})");
    address::Context shell{std::nullopt, std::string(WS_ID), std::nullopt};
    // The TabCreate is the first entry in `requests` because run_spawn is not a control request.
    // It names the new pane 40 and the cwd "rel/dir" exactly as typed.
    auto kept = run(cli::RunArgs{true, std::string("rel/dir"), std::nullopt, {"make", "-j"}}, shell, backend);
    ASSERT_TRUE(kept) << kept.error().to_string();
    EXPECT_EQ(backend.log, (std::vector<std::string>{"run_spawn", "TabCreate", "run_wait"}));
    EXPECT_NE(backend.requests.at(0).find("pane: 40"), std::string::npos) << backend.requests.at(0);
    EXPECT_NE(backend.requests.at(0).find("\"rel/dir\""), std::string::npos) << backend.requests.at(0);
    EXPECT_TRUE(backend.spawned.at(0).keep);
    EXPECT_EQ(json_text(kept->report.json), R"({"pane":40,"exit":0,"exit_code_known":true,"kept":true})");
    // A tab that cannot be made ends the run before its output is streamed.
    backend.replies.erase("TabCreate");
    backend.log.clear();
    // A TabCreate failure ends the run before run_wait, so the pane's output is never streamed.
    auto failed = run(cli::RunArgs{true, std::nullopt, std::nullopt, {"true"}}, shell, backend);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "no reply for TabCreate");
    EXPECT_EQ(backend.log, (std::vector<std::string>{"run_spawn", "TabCreate"}));
  }
}

// ----- new and split -----

TEST(New, CreatesTheWorkspaceStartsAShellAndFilesIt) {
  PaneFake backend;
  backend.replies["WorkspaceCreate"] = reply(
      R"({"ok":{"workspace_tree":{"id":"11111111-2222-4333-8444-555555555555","name":null,"last_active":0,"tabs":[],"active_tab":null}}})");
  backend.replies["TabCreate"] = reply(R"({"ok":"unit"})");
  backend.replies["GuiOpen"] = reply(R"({"ok":{"bool":false}})");
  auto report = new_workspace(std::string("./proj"), true, backend);
  ASSERT_TRUE(report) << report.error().to_string();
  EXPECT_EQ(report->text, WS_ID);
  EXPECT_EQ(json_text(report->json), R"({"id":"11111111-2222-4333-8444-555555555555","pane":40,"opened":false})");
  EXPECT_EQ(backend.log,
            (std::vector<std::string>{"WorkspaceCreate", "shell 11111111 ./proj", "TabCreate", "GuiOpen"}));
  EXPECT_NE(backend.requests.at(1).find("\"./proj\""), std::string::npos) << backend.requests.at(1);

  backend.replies["GuiOpen"] = reply(R"({"ok":{"bool":true}})");
  auto opened = new_workspace(std::nullopt, true, backend);
  ASSERT_TRUE(opened);
  EXPECT_EQ(json_text(opened->json), R"({"id":"11111111-2222-4333-8444-555555555555","pane":41,"opened":true})");

  // The GUI unreachable: the workspace stands; a wrong reply is an error.
  backend.replies.erase("GuiOpen");
  auto unasked = new_workspace(std::nullopt, true, backend);
  ASSERT_TRUE(unasked);
  EXPECT_NE(json_text(unasked->json).find("\"opened\":false"), std::string::npos);
  backend.replies["GuiOpen"] = reply(R"({"ok":"unit"})");
  auto wrong = new_workspace(std::nullopt, true, backend);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().to_string(), "the server answered GuiOpen with Unit");

  backend.replies["WorkspaceCreate"] = reply(R"({"ok":"unit"})");
  auto refused = new_workspace(std::nullopt, false, backend);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "the server answered WorkspaceCreate with Unit");
}

TEST(Split, SplitsInTheFirstWorkspaceHoldingThePane) {
  PaneFake backend;
  backend.replies["MachineGet"] = reply(ONE_WS_MACHINE);
  backend.replies["PaneSplit"] = reply(R"({"ok":"unit"})");
  // The arguments are the target "%5", two flags and a ratio of 1.5, which reaches the request
  // unchanged. The shell starts in alpha, the first workspace holding pane 5, though beta holds it
  // too, and it uses pane 5's cwd.
  auto report = split(cli::SplitArgs{std::string("%5"), true, false, 1.5f}, {}, backend);
  ASSERT_TRUE(report) << report.error().to_string();
  EXPECT_EQ(report->text, "%40");
  EXPECT_EQ(json_text(report->json), R"({"pane":40})");
  EXPECT_EQ(backend.log, (std::vector<std::string>{"MachineGet", "shell 11111111 /src/app", "PaneSplit"}));
  // Index 1 is PaneSplit, because MachineGet, answered from the replies map, is request 0.
  const std::string& request = backend.requests.at(1);
  for (const char* part : {"11111111-2222-4333-8444-555555555555", "pane: 5", "Horizontal", "1.5", "pane: 40",
                           "\"/src/app\"", "first: false"}) {
    EXPECT_NE(request.find(part), std::string::npos) << part << " in " << request;
  }

  address::Context shell{std::string("9"), std::nullopt, std::nullopt};
  // Pane 9 comes from orvane_PANE but is not in the machine tree, so the split is refused before
  // any shell starts.
  auto orphan = split(cli::SplitArgs{std::nullopt, false, true, 0.5f}, shell, backend);
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().to_string(), "no pane %9 on this machine — `orvane pane ls` lists them");
  auto outside = split(cli::SplitArgs{std::nullopt, false, true, 0.5f}, {}, backend);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().to_string(), "not inside a orvane shell — pass an explicit %pane/@tab/workspace");
}

// ----- wait -----

std::string states(const std::string& entries) { return R"({"ok":{"agent_states":[)" + entries + "]}}"; }
// Builds one agent_states entry for a Claude agent. The message is pasted in raw, so callers write
// it with JSON escapes.
std::string entry(int pane, const char* status, int activity, const char* message = nullptr) {
  std::string out = R"({"pane_id":)" + std::to_string(pane) + R"(,"agent":"Claude","state":{"status":")" + status +
                    R"(","activity":)" + std::to_string(activity);
  if (message) out += R"(,"message":")" + std::string(message) + "\"";
  return out + "}}";
}
// A machine tree with no workspaces and only this pane, live or not.
std::string machine_with(int pane, bool live) {
  return R"({"ok":{"machine_tree":{"workspaces":[],"panes":[{"id":)" + std::to_string(pane) +
         R"(,"title":"","live":)" + (live ? "true" : "false") + "}]}}}";
}
// A parse failure is reported as a test failure, and an empty PaneProcs is returned so the test
// can go on.
PaneProcs procs_of(const std::string& text) {
  auto parsed = json::from_text<PaneProcs>(text);
  EXPECT_TRUE(parsed) << parsed.error().to_string();
  return parsed ? *parsed : PaneProcs{};
}
// AT_PROMPT has a foreground shell at its prompt. RUNNING has a foreground make under a background
// shell. REMOTE has a foreground ssh with a remote context, no at_prompt and no prompt mark seen.
const char* const AT_PROMPT = R"({"procs":[{"pid":1,"name":"sh","depth":0,"foreground":true,"memory_bytes":0}],"ports":[],"probe":{"state":"ok"},"context":{"local_pty":true,"at_prompt":true,"remote_prompt_seen":false}})";
const char* const RUNNING = R"({"procs":[{"pid":1,"name":"sh","depth":0,"foreground":false,"memory_bytes":0},{"pid":2,"name":"make","depth":1,"foreground":true,"memory_bytes":0}],"ports":[],"probe":{"state":"ok"},"context":{"local_pty":true,"at_prompt":false,"remote_prompt_seen":false}})";
const char* const REMOTE = R"({"procs":[{"pid":1,"name":"ssh","depth":0,"foreground":true,"memory_bytes":0}],"ports":[],"probe":{"state":"ok"},"context":{"remote":{"kind":"ssh","argv":["ssh","box"],"target":"box"},"local_pty":true,"remote_prompt_seen":false}})";

// The target is always %7, with a 500 ms poll interval; the time-out is in seconds, as the 2 s
// case further down shows.
cli::WaitArgs wait_args(std::vector<cli::WaitState> until, std::optional<std::uint64_t> timeout = std::nullopt,
                        bool changed = false) {
  return cli::WaitArgs{std::string("%7"), std::move(until), timeout, changed, 500};
}
const std::vector<cli::WaitState> DEFAULT_STATES{cli::WaitState::Waiting, cli::WaitState::Done, cli::WaitState::Exit};

// Flattens an outcome so a test can compare plain values; an unset exit_status counts as 0.
struct Waited {
  orvane_core::base::Result<Outcome> outcome;
  std::string text;
  std::string json;
  int status = 0;
};

Waited run_wait(PaneFake& backend, FakeClock& clock, const cli::WaitArgs& args) {
  Waited out{wait(args, {}, backend, clock), "", "", 0};
  if (out.outcome) {
    out.text = out.outcome->report.text;
    out.json = json_text(out.outcome->report.json);
    out.status = out.outcome->exit_status.value_or(0);
  }
  return out;
}

// Three polls with two 500 ms sleeps between them. Only pane 7's entry counts, and pane 8's done
// state is ignored. stale is false because the status changed after the first poll.
TEST(Wait, AnAgentReachingAnAwaitedState) {
  PaneFake backend;
  FakeClock clock;
  backend.agent_states = {reply(states(entry(7, "working", 1))), reply(states(entry(7, "working", 2))),
                          reply(states(entry(8, "done", 0) + "," + entry(7, "waiting", 2, "needs input")))};
  auto done = run_wait(backend, clock, wait_args(DEFAULT_STATES));
  ASSERT_TRUE(done.outcome) << done.outcome.error().to_string();
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.text, "pane %7: waiting — needs input");
  EXPECT_EQ(done.json,
            R"({"pane":7,"status":"waiting","matched":true,"stale":false,"activity":2,"message":"needs input","session_id":null})");
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::nanoseconds>{500ms, 500ms}));
  // Without a deadline no request is cut short.
  EXPECT_TRUE(backend.limits.empty());
}

TEST(Wait, ChangedCountsStatusOrActivityAgainstTheFirstPoll) {
  {  // Already waiting: success at once, marked stale; with --changed the wait goes on.
    PaneFake backend;
    FakeClock clock;
    // The first poll already matches, so the wait ends at once and the result is marked stale.
    backend.agent_states = {reply(states(entry(7, "waiting", 4)))};
    auto stale = run_wait(backend, clock, wait_args(DEFAULT_STATES));
    EXPECT_EQ(stale.text, "pane %7: waiting (unchanged since the wait began)");
    EXPECT_NE(stale.json.find(R"("stale":true)"), std::string::npos);
    // With --changed, the second poll is unchanged and the third differs only in activity, going
    // from 4 to 5, which counts as a change. The first wait took no sleeps, so both sleeps belong
    // to this wait.
    backend.agent_states = {reply(states(entry(7, "waiting", 4))), reply(states(entry(7, "waiting", 4))),
                            reply(states(entry(7, "waiting", 5)))};
    auto moved = run_wait(backend, clock, wait_args(DEFAULT_STATES, std::nullopt, true));
    EXPECT_EQ(moved.text, "pane %7: waiting");
    EXPECT_EQ(clock.sleeps.size(), 2u);
  }
}

TEST(Wait, APaneThatIsGoneCountsAsExit) {
  PaneFake backend;
  FakeClock clock;
  // With no agent entry the pane is looked up in the machine tree. A pane that is not live counts
  // as exit, and it is stale because it was already gone at the first poll.
  backend.agent_states = {reply(states(""))};
  backend.machines = {reply(machine_with(7, false))};
  auto gone = run_wait(backend, clock, wait_args(DEFAULT_STATES));
  EXPECT_EQ(gone.status, 0);
  EXPECT_EQ(gone.text, "pane %7: exit (unchanged since the wait began)");
  EXPECT_EQ(gone.json,
            R"({"pane":7,"status":"exit","matched":true,"stale":true,"activity":null,"message":null,"session_id":null})");

  // A pane gone from the start can never change, so under --changed the wait fails with status 1
  // and matched is false.
  auto changed = run_wait(backend, clock, wait_args(DEFAULT_STATES, std::nullopt, true));
  EXPECT_EQ(changed.status, 1);
  EXPECT_EQ(changed.text, "pane %7 exited before reaching the awaited state");
  EXPECT_EQ(changed.json,
            R"({"pane":7,"status":"exit","matched":false,"stale":true,"activity":null,"message":null,"session_id":null})");
}

TEST(Wait, EveryFourthPollWithAnEntryChecksThePaneStillLives) {
  PaneFake backend;
  FakeClock clock;
  backend.agent_states = {reply(states(entry(7, "working", 1)))};
  backend.machines = {reply(machine_with(7, false))};
  auto ended = run_wait(backend, clock, wait_args({cli::WaitState::Done}));
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.text, "pane %7 exited before reaching the awaited state");
  EXPECT_NE(ended.json.find(R"("activity":1)"), std::string::npos);
  // Only on the fourth poll with an entry is the tree asked whether the pane still lives. The pane
  // is dead and done is never reached, so the wait ends with status 1 but keeps the last activity.
  EXPECT_EQ(backend.log, (std::vector<std::string>{"AgentStates", "AgentStates", "AgentStates", "AgentStates",
                                                   "MachineGet"}));
  // Awaiting exit, the same pane ends the wait in success.
  backend.log.clear();
  // The same dead pane satisfies a wait for exit, and stale is true because it was dead from the
  // first poll.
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
    // An idle shell at its prompt is free from the first poll, and the text says so.
    backend.procs_replies = {procs_of(AT_PROMPT)};
    auto free = run_wait(backend, clock, wait_args({cli::WaitState::Free}));
    EXPECT_EQ(free.status, 0);
    EXPECT_EQ(free.text, "pane %7: free (already free — nothing ran while we watched)");
  }
  {  // --changed: free only after something was seen running.
    PaneFake backend;
    FakeClock clock;
    backend.agent_states = {reply(states(""))};
    backend.machines = {reply(machine_with(7, true))};
    // At prompt, then running, then at prompt: with --changed, free counts only after something
    // was seen running, which takes two sleeps.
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
    // The pane is at its prompt for the whole one-second time-out. The status is 124, and the hint
    // says nothing was ever seen running.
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
  // REMOTE makes freeness undetermined on each poll. With only free and exit awaited, two
  // undetermined polls, one sleep apart, end the wait as "unknown" with status 1 and the reason.
  auto unknown = run_wait(backend, clock, wait_args({cli::WaitState::Free, cli::WaitState::Exit}));
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.text, "pane %7: cannot determine whether it is free — " + reason);
  EXPECT_EQ(unknown.json, R"({"pane":7,"status":"unknown","matched":false,"stale":true,"free_unknown":")" + reason +
                              R"(","activity":null,"message":null,"session_id":null})");
  EXPECT_EQ(clock.sleeps.size(), 1u);

  // With done awaited too the wait goes on, and the reason shows at the time-out.
  auto late = run_wait(backend, clock, wait_args({cli::WaitState::Free, cli::WaitState::Done}, 2));
  EXPECT_EQ(late.status, 124);
  EXPECT_EQ(late.text, "pane %7: still no-agent — timed out\ncould not determine whether this pane is free — " + reason);
  EXPECT_NE(late.json.find(R"("timed_out":true,"free_unknown":"this pane is connected to box)"), std::string::npos);
}

// What the server says (an agent's message, a remote target) is shown on a
// terminal, and goes byte for byte into the JSON.
TEST(Wait, ServerTextIsShownOnATerminal) {
  // In terminal mode, server text is shown with its control bytes escaped, ESC as \e and BEL as
  // \x07, while the JSON keeps the escapes as received. The flag is reset at the end so later
  // tests see non-terminal output.
  output::set_terminal(true);
  {
    PaneFake backend;
    FakeClock clock;
    backend.agent_states = {reply(states(entry(7, "waiting", 2, "ok?\\u001b]0;x\\u0007\\r\\nforged")))};
    auto done = run_wait(backend, clock, wait_args(DEFAULT_STATES));
    EXPECT_EQ(done.text, "pane %7: waiting — ok?\\e]0;x\\x07\\r\\nforged (unchanged since the wait began)");
    EXPECT_NE(done.json.find(R"("message":"ok?\u001b]0;x\u0007\r\nforged")"), std::string::npos) << done.json;
  }
  {
    std::string remote = REMOTE;
    // The remote target is given an ESC sequence, which must show escaped in the reason and never
    // as a raw ESC byte.
    remote.replace(remote.find(R"("target":"box")"), 14, R"("target":"b\u001b[2Jox")");
    PaneFake backend;
    FakeClock clock;
    backend.agent_states = {reply(states(""))};
    backend.machines = {reply(machine_with(7, true))};
    backend.procs_replies = {procs_of(remote)};
    auto unknown = run_wait(backend, clock, wait_args({cli::WaitState::Free, cli::WaitState::Exit}));
    EXPECT_NE(unknown.text.find("this pane is connected to b\\e[2Jox, so its local"), std::string::npos)
        << unknown.text;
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
    // A time-out of 0 gives one poll, AgentStates and then, with no entry, MachineGet, with no
    // sleep. The status is 124 and the no-agent hint follows.
    auto late = run_wait(backend, clock, wait_args(DEFAULT_STATES, 0));
    EXPECT_EQ(late.status, 124);
    EXPECT_EQ(late.text,
              "pane %7: still no-agent — timed out\nnothing is reporting agent status in this pane — for a plain "
              "command wait `--until free`, and for an agent check `orvane agents` for a missing status hook");
    EXPECT_EQ(late.json,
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
    // Polls run at 0, 0.8, 1.6 and 2.0 s, and the last sleep is cut to 400 ms to land on the
    // deadline. Each request's limit is the time left, raised to at least 1000 ms: 2000, 1200,
    // then 1000 for 400 ms left. The fourth poll and its MachineGet liveness check both get 1000
    // ms at zero time left.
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
    // This many seconds is beyond the clock's range and is treated as no deadline, so requests are
    // not bounded.
    auto done = run_wait(backend, clock, wait_args(DEFAULT_STATES, std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(done.status, 0);
    EXPECT_TRUE(backend.limits.empty());
  }
}

// A server that stops answering mid-wait: the request's own deadline ends it
// as an error, unless the wait's deadline came first.
class StallingFake : public PaneFake {
 public:
  // The stall moves this clock, since the fake clock only moves when it sleeps or when a fake
  // changes it.
  FakeClock* clock = nullptr;
  // The number of requests answered before every later one stalls.
  int answered = 1;
  backend::Result<ReplyOk> control_within(ControlRequest request, std::chrono::milliseconds limit) override {
    limits.push_back(limit);
    return stall(std::move(request), limit);
  }
  // An unbounded request stalls for 5 s.
  backend::Result<ReplyOk> control(ControlRequest request) override { return stall(std::move(request), 5000ms); }

 private:
  backend::Result<ReplyOk> stall(ControlRequest request, std::chrono::milliseconds limit) {
    if (answered-- > 0) return PaneFake::control(std::move(request));
    // A stalled request uses up its whole limit, then fails with the limit given in whole seconds,
    // rounded down: 2500 ms is reported as 2s.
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
    // The first poll is answered; after a 500 ms sleep, the second gets the 2500 ms left and
    // stalls. That makes 500 + 2500 = 3000 ms, the deadline, so the wait times out with the last
    // known status and the stall's error.
    auto late = run_wait(backend, clock, wait_args(DEFAULT_STATES, 3));
    EXPECT_EQ(late.status, 124);
    EXPECT_EQ(late.text,
              "pane %7: still working — timed out\nthe server had not answered when the time ran out: control request "
              "2 timed out after 2s");
    EXPECT_EQ(clock.at.time_since_epoch() - std::chrono::hours(1), 3000ms);
    EXPECT_NE(late.json.find(R"("status":"working","matched":false,"stale":true,"timed_out":true)"), std::string::npos);
  }
  {  // Stuck from the first poll: nothing is known.
    StallingFake backend;
    FakeClock clock;
    backend.clock = &clock;
    // Every request stalls. A time-out of 0 still bounds the first poll to at least 1 s, and with
    // nothing ever answered the status is unknown.
    backend.answered = 0;
    auto late = run_wait(backend, clock, wait_args(DEFAULT_STATES, 0));
    EXPECT_EQ(late.status, 124);
    EXPECT_EQ(late.json,
              R"({"pane":7,"status":"unknown","matched":false,"stale":true,"timed_out":true,"free_unknown":null,"activity":null,"message":null,"session_id":null})");
  }
  {
    StallingFake backend;
    FakeClock clock;
    backend.clock = &clock;
    backend.agent_states = {reply(states(entry(7, "working", 3)))};
    // Without a deadline, the stall's own time-out error ends the wait as a failure, not as status
    // 124.
    auto failed = run_wait(backend, clock, wait_args(DEFAULT_STATES));
    ASSERT_FALSE(failed.outcome);
    EXPECT_EQ(failed.outcome.error().to_string(), "control request 2 timed out after 5s");
  }
}

TEST(Wait, RefusesAWrongReplyAndAMissingTarget) {
  PaneFake backend;
  FakeClock clock;
  // An AgentStates answered with the wrong kind is an error naming the request and the kind that
  // came back.
  backend.agent_states = {reply(R"({"ok":"unit"})")};
  auto wrong = run_wait(backend, clock, wait_args(DEFAULT_STATES));
  ASSERT_FALSE(wrong.outcome);
  EXPECT_EQ(wrong.outcome.error().to_string(), "the server answered AgentStates with Unit");

  backend.log.clear();
  // With no target and no orvane_PANE the wait is refused before any request.
  auto outside = wait(cli::WaitArgs{std::nullopt, DEFAULT_STATES, std::nullopt, false, 500}, {}, backend, clock);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().to_string(), "not inside a orvane shell — pass an explicit %pane/@tab/workspace");
  EXPECT_TRUE(backend.log.empty());
}

TEST(Freeness, ByContextProcessesAndPromptMarks) {
  using Kind = Freeness::Kind;
  const std::string proc_fg = R"({"pid":1,"name":"sh","depth":0,"foreground":true,"memory_bytes":0})";
  const std::string proc_bg = R"({"pid":1,"name":"sh","depth":0,"foreground":false,"memory_bytes":0})";
  // Builds a process report; an empty context string leaves the context key out.
  auto report = [](const std::string& procs, const std::string& context) {
    std::string text = R"({"procs":[)" + procs + R"(],"ports":[],"probe":{"state":"ok"})";
    if (!context.empty()) text += R"(,"context":)" + context;
    return procs_of(text + "}");
  };
  // These contexts are local with at_prompt unknown, at prompt, busy, remote with prompt marks
  // seen, and without a local pty.
  const std::string local = R"({"local_pty":true,"remote_prompt_seen":false})";
  const std::string local_prompt = R"({"local_pty":true,"at_prompt":true,"remote_prompt_seen":false})";
  const std::string local_busy = R"({"local_pty":true,"at_prompt":false,"remote_prompt_seen":false})";
  const std::string remote_marks =
      R"({"remote":{"kind":"ssh","argv":[],"target":"box"},"local_pty":true,"at_prompt":false,"remote_prompt_seen":true})";
  const std::string no_pty = R"({"local_pty":false,"remote_prompt_seen":false})";
  struct Case {
    std::string procs, context;
    Kind kind;
    std::string reason_start;
  };
  // Without a context, the foreground flag decides, and no processes means the server is too old
  // to say. Locally, at_prompt true gives free even with a foreground process, and at_prompt false
  // gives busy even with no processes. With remote marks seen, the foreground flag decides
  // although at_prompt is false. No pty is always undetermined.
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
  for (const auto& c : cases) {
    Freeness verdict = freeness_of(report(c.procs, c.context));
    EXPECT_EQ(verdict.kind, c.kind) << c.procs << " " << c.context;
    // Cases with an empty reason_start pass this check for any reason text.
    EXPECT_TRUE(verdict.reason.starts_with(c.reason_start)) << verdict.reason;
  }
}

}  // namespace
}  // namespace orvane::commands
