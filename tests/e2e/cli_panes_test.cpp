// run, send, new, split and wait: the built `orvane` against the stand-in
// server, with real pseudo-terminals behind the panes.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "orvane_core/base/fd.h"
#include "orvane_core/base/json.h"
#include "standin_server.h"
#include "support/eventually.h"

namespace orvane_core::e2e {
namespace {

using namespace std::chrono_literals;
using testing::Finished;

// The JSON line a command printed last, parsed.
base::json::Value last_json(const Finished& done) {
  // Dropping one trailing newline first makes rfind land on the break before the last line rather
  // than the final one. With no break left, rfind gives npos, and npos + 1 wraps to 0, so the
  // whole text is parsed.
  std::string text = done.stdout_text;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  auto parsed = base::json::parse(text.substr(text.rfind('\n') + 1));
  // A failed parse is recorded as a test failure. The caller still gets an empty Value, so later
  // reads give 0 or "" instead of stopping the test here.
  EXPECT_TRUE(parsed) << done.stdout_text;
  return parsed ? *parsed : base::json::Value();
}

// A missing key reads as 0; recording_pane also returns 0 on failure, so callers can assert that a
// pane id is not 0.
std::uint64_t member_u64(const base::json::Value& value, const char* key) {
  const auto* member = value.find(key);
  return member ? member->as_u64() : 0;
}

std::string member_text(const base::json::Value& value, const char* key) {
  const auto* member = value.find(key);
  // Gives an empty string both when the key is missing and when its value is not a string.
  return member && member->if_string() ? std::string(*member->if_string()) : std::string();
}

// A workspace with one shell; its id and the shell's pane.
std::pair<std::string, std::uint64_t> new_workspace(const StandInServer& server) {
  // `new --json` prints the workspace's report last; its "id" and "pane" members are what callers
  // address afterwards.
  Finished made = server.orvane({"new", "--json"});
  EXPECT_EQ(made.exit_code, 0) << made.stderr_text;
  auto value = last_json(made);
  return {member_text(value, "id"), member_u64(value, "pane")};
}

// A pane whose program writes every byte it receives, unchanged, to `out`.
std::uint64_t recording_pane(const StandInServer& server, const std::filesystem::path& out) {
  // `stty raw -echo` makes the terminal pass control bytes such as 0x03 and \r to cat unchanged
  // instead of raising signals or translating them, and stops it echoing them back, so the file
  // holds exactly what was typed.
  daemon::protocol::ShellSpec shell{"sh", {"-c", "stty raw -echo && exec cat > '" + out.string() + "'"}, false};
  // The pane is made through the library client rather than the CLI, so the commands under test
  // only ever send to it.
  auto session = server.client().spawn(std::nullopt, {120, 30, 8, 16}, shell, std::nullopt, std::nullopt);
  EXPECT_TRUE(session) << session.error().to_string();
  // On failure the pane id 0 is returned, which callers reject with ASSERT_NE.
  if (!session) return 0;
  // The id is read before `detach` consumes the session; later commands address the pane only by
  // this number.
  std::uint64_t pane = session->pane_id();
  EXPECT_TRUE(std::move(*session).detach());
  // The file appears once the terminal is raw and cat reads.
  EXPECT_TRUE(testing::eventually([&] { return std::filesystem::exists(out); }));
  return pane;
}

std::string wait_for_bytes(const std::filesystem::path& file, std::size_t size) {
  std::string text;
  // Polls the file until it holds at least `size` bytes.
  testing::eventually([&] {
    text = testing::read_file(file);
    return text.size() >= size;
  });
  // Whatever was read last is returned even when the polling gives up, so the caller's comparison
  // shows the partial bytes.
  return text;
}

TEST(CliRun, PassesTheCommandsOwnStatusThrough) {
  StandInServer server;
  struct Case {
    std::string script;
    int status;
    std::string json;
  };
  // 255 is the largest code an exit status can carry; each code must come back both as the
  // client's status and in the report.
  const std::vector<Case> cases{
      {"exit 0", 0, R"("exit":0,"exit_code_known":true,"kept":false})"},
      {"exit 3", 3, R"("exit":3,"exit_code_known":true,"kept":false})"},
      {"exit 255", 255, R"("exit":255,"exit_code_known":true,"kept":false})"},
  };
  for (const auto& c : cases) {
    // The report follows the command's own output on stdout, so it is searched for rather than
    // compared whole.
    Finished done = server.orvane({"--json", "run", "--", "sh", "-c", c.script});
    EXPECT_EQ(done.exit_code, c.status) << c.script << done.stderr_text;
    EXPECT_EQ(done.stderr_text, "") << c.script;
    EXPECT_NE(done.stdout_text.find(c.json), std::string::npos) << c.script << ": " << done.stdout_text;
  }
  // The pane is gone afterwards: run leaves nothing behind.
  auto panes = server.client().list();
  ASSERT_TRUE(panes);
  // Every pane the server still lists must be dead.
  for (const auto& pane : *panes) EXPECT_FALSE(pane.alive) << pane.pane_id;
}

TEST(CliRun, ACodeTheStatusCannotCarryEndsWithOne) {
  StandInServer server;
  // Neither 256 nor -2 fits an exit status of 0 to 255. The fault makes the server report them,
  // and the client falls back to 1 while the report still says the code was known.
  for (const char* code : {"256", "-2"}) {
    // Writing the fault file again replaces the previous case's fault.
    server.write_config_file("standin-faults", std::string("exit-code ") + code + "\n");
    Finished done = server.orvane({"--json", "run", "--", "true"});
    EXPECT_EQ(done.exit_code, 1) << code;
    EXPECT_NE(done.stdout_text.find(R"("exit":1,"exit_code_known":true)"), std::string::npos) << done.stdout_text;
  }
}

TEST(CliRun, AKilledCommandHasNoCodeAndSaysSoEvenWhenQuiet) {
  StandInServer server;
  // The shell kills itself by signal, so no exit code exists; the warning line is printed even
  // though -q is given.
  Finished done = server.orvane({"-q", "run", "--", "sh", "-c", "kill -9 $$"});
  EXPECT_EQ(done.exit_code, 1);
  EXPECT_EQ(done.stdout_text, "");
  EXPECT_EQ(done.stderr_text,
            "orvane: the command exited but its real exit code could not be determined — exiting 1 as a stand-in, not "
            "as the command's own code\n");
  Finished json = server.orvane({"--json", "run", "--", "sh", "-c", "kill -9 $$"});
  // In JSON the same case is reported as exit 1 with exit_code_known false.
  EXPECT_NE(json.stdout_text.find(R"("exit":1,"exit_code_known":false,"kept":false})"), std::string::npos);
}

TEST(CliRun, StreamsTheOutputRawThenTheReport) {
  StandInServer server;
  // printf turns \033 into a real escape byte; the expected "\x1b[1m" shows the output reaches
  // stdout unfiltered.
  Finished done = server.orvane({"run", "--", "printf", "a\\033[1mb c"});
  EXPECT_EQ(done.exit_code, 0) << done.stderr_text;
  EXPECT_EQ(done.stdout_text, "a\x1b[1mb c");
  Finished quiet = server.orvane({"-q", "run", "--", "printf", "still shown"});
  EXPECT_EQ(quiet.stdout_text, "still shown");
  Finished json = server.orvane({"--json", "run", "--", "printf", "out"});
  // The report is printed right after the command's output with no line break between them, so
  // "out" runs straight into the JSON.
  EXPECT_TRUE(json.stdout_text.starts_with("out{\"pane\":")) << json.stdout_text;
}

TEST(CliRun, KeepFilesThePaneAsATab) {
  StandInServer server;
  // --keep without --ws, and with orvane_WS unset by the harness, has no workspace to file the
  // pane into.
  Finished refused = server.orvane({"run", "--keep", "--", "true"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(
      refused.stderr_text,
      "orvane: `run --keep` keeps the pane alive, so it must be filed into a workspace — pass --ws, or run inside "
      "a orvane shell where $orvane_WS names one\n");

  ASSERT_EQ(server.orvane({"ws", "new", "keepers"}).exit_code, 0);
  // The kept pane still passes its exit code of 4 through, and `ls` then shows one tab and one
  // pane in "keepers".
  Finished kept = server.orvane({"--json", "run", "--keep", "--ws", "keepers", "--", "sh", "-c", "exit 4"});
  EXPECT_EQ(kept.exit_code, 4) << kept.stderr_text;
  auto report = last_json(kept);
  EXPECT_NE(base::json::to_string(report).find(R"("kept":true)"), std::string::npos);
  Finished listed = server.orvane({"--json", "ls"});
  EXPECT_NE(listed.stdout_text.find(R"("name":"keepers","tabs":1,"panes":1)"), std::string::npos) << listed.stdout_text;
}

TEST(CliSend, TypesExactlyTheBytesAsked) {
  StandInServer server;
  testing::TempDir dir;
  const auto out = dir / "typed";
  const std::uint64_t pane = recording_pane(server, out);
  ASSERT_NE(pane, 0u);
  const std::string id = "%" + std::to_string(pane);

  // Shell metacharacters, a non-ASCII letter, a tab and a backslash followed by n. None of them
  // may be expanded. In the JSON echo the tab shows as \t and the backslash as \\.
  const std::string text = "echo $HOME `id` \"*\" ; é\t\\n";
  Finished typed = server.orvane({"--json", "send", id, text});
  ASSERT_EQ(typed.exit_code, 0) << typed.stderr_text;
  EXPECT_EQ(typed.stdout_text, R"({"pane":)" + std::to_string(pane) +
                                   R"(,"sent":"echo $HOME `id` \"*\" ; é\t\\n","enter":false,"keys":[]})"
                                   "\n");
  // The expected bytes below are C-c as 0x03, m-X as ESC then X with its case kept, up as ESC [ A,
  // and --enter as \r, in that order. Without --json nothing is printed.
  Finished keys = server.orvane({"send", id, "--key", "C-c", "--key", "m-X", "--key", "up", "--enter"});
  ASSERT_EQ(keys.exit_code, 0) << keys.stderr_text;
  EXPECT_EQ(keys.stdout_text, "");
  // Inside the pane's own shell a lone word is typed into that pane.
  testing::Launch inside;
  // orvane_PANE names the pane the command runs in, so "%nope" is taken as text to type there
  // rather than as a target.
  inside.env["orvane_PANE"] = std::to_string(pane);
  Finished own = server.orvane({"send", "%nope", "--enter"}, inside);
  ASSERT_EQ(own.exit_code, 0) << own.stderr_text;

  // The bytes of the three sends, in the order they were made; the literal is split so each escape
  // stands apart.
  const std::string expected = text +
                               "\x03"
                               "\x1bX"
                               "\x1b[A"
                               "\r"
                               "%nope"
                               "\r";
  // Waits until the file is as long as the expected bytes, then compares them whole.
  EXPECT_EQ(wait_for_bytes(out, expected.size()), expected);
}

TEST(CliSend, RefusesAmbiguousWordsBeforeSendingAnything) {
  StandInServer server;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases{
      {{"send"}, "orvane: send needs TEXT to type or a --key to press\n"},
      {{"send", "42", "--enter"},
       "orvane: '42' is a bare pane id and --enter has nothing to type — to press Enter in pane 42: send %42 --enter; "
       "to type '42' and press Enter, name the pane too: send %PANE 42 --enter\n"},
      {{"send", "hello"}, "orvane: not inside a orvane shell — pass an explicit %pane/@tab/workspace\n"},
      {{"send", "%9", "hi"}, "orvane: sending input to pane %9: no pane 9\n"},
  };
  for (const auto& c : cases) {
    Finished done = server.orvane(c.args);
    EXPECT_EQ(done.exit_code, 1) << c.args.back();
    EXPECT_EQ(done.stderr_text, c.err);
  }
  // find equals rfind only when SendInput appears at most once. The first three cases are refused
  // before any request, so at most the unknown-pane case reaches the server.
  EXPECT_EQ(server.journal().find("SendInput"), server.journal().rfind("SendInput"));
}

TEST(CliSend, AServerThatNeverAcknowledgesEndsTheSendWithAnError) {
  StandInServer server;
  const std::uint64_t pane = new_workspace(server).second;
  // With this fault the server never answers SendInput, so only the client's own 15 s bound can
  // end the send.
  server.write_config_file("standin-faults", "SendInput silent\n");
  auto started = std::chrono::steady_clock::now();
  // The harness allows 90 s; timed_out staying false shows the client ended on its own.
  Finished done = server.orvane({"send", "%" + std::to_string(pane), "x"}, {}, 90s);
  EXPECT_FALSE(done.timed_out);
  EXPECT_EQ(done.exit_code, 1);
  EXPECT_EQ(done.stderr_text,
            "orvane: sending input to pane %" + std::to_string(pane) + ": no answer to SendInput within 15s\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

TEST(CliNewAndSplit, PrintIdsThatLsThenShows) {
  StandInServer server;
  Finished made = server.orvane({"new"});
  ASSERT_EQ(made.exit_code, 0) << made.stderr_text;
  // A plain `new` prints the 36-character workspace id and a newline.
  ASSERT_EQ(made.stdout_text.size(), 37u) << made.stdout_text;
  const std::string ws = made.stdout_text.substr(0, 36);
  Finished tree = server.orvane({"--json", "ws", "tree", ws});
  ASSERT_EQ(tree.exit_code, 0) << tree.stderr_text;
  const std::string leaf = R"({"Leaf":{"pane":)";
  auto at = tree.stdout_text.find(leaf);
  ASSERT_NE(at, std::string::npos) << tree.stdout_text;
  // Takes the text between `{"Leaf":{"pane":` and the next `}`. For `{"Leaf":{"pane":7}}` this is
  // "7", the workspace's first pane.
  const std::string first =
      tree.stdout_text.substr(at + leaf.size(), tree.stdout_text.find('}', at) - at - leaf.size());

  Finished split = server.orvane({"split", "%" + first, "--horizontal", "--ratio", "0.3"});
  ASSERT_EQ(split.exit_code, 0) << split.stderr_text;
  ASSERT_TRUE(split.stdout_text.starts_with("%")) << split.stdout_text;
  // The split prints "%8\n", for example; the leading % and the trailing newline are stripped,
  // leaving "8".
  const std::string second = split.stdout_text.substr(1, split.stdout_text.size() - 2);
  // `--v` with no ratio splits evenly, which the tree later shows as "v 50%".
  Finished again = server.orvane({"--json", "pane", "split", "%" + second, "--v"});
  ASSERT_EQ(again.exit_code, 0) << again.stderr_text;
  const std::string third = std::to_string(member_u64(last_json(again), "pane"));

  Finished shown = server.orvane({"ws", "tree", ws});
  ASSERT_EQ(shown.exit_code, 0) << shown.stderr_text;
  const std::string text = shown.stdout_text;
  auto first_at = text.find("%" + first), second_at = text.find("%" + second), third_at = text.find("%" + third);
  // The ratio of 0.3 given above appears as "h 30%".
  EXPECT_NE(text.find("h 30%"), std::string::npos) << text;
  EXPECT_NE(text.find("v 50%"), std::string::npos) << text;
  ASSERT_NE(third_at, std::string::npos) << text;
  // The tree lists the panes in the order they were made: first, then its split, then that split's
  // split.
  EXPECT_LT(first_at, second_at);
  EXPECT_LT(second_at, third_at);

  // Splitting a pane that does not exist fails, and the message points to `orvane pane ls`.
  Finished orphan = server.orvane({"split", "%999", "--v"});
  EXPECT_EQ(orphan.exit_code, 1);
  EXPECT_EQ(orphan.stderr_text, "orvane: no pane %999 on this machine — `orvane pane ls` lists them\n");
}

TEST(CliNewAndSplit, NewWithAPathAndNoGui) {
  StandInServer server;
  testing::TempDir dir;
  // --open with no GUI still makes the workspace and warns on stderr, even under -q.
  Finished made = server.orvane({"-q", "new", dir.path().string(), "--open"});
  EXPECT_EQ(made.exit_code, 0);
  EXPECT_EQ(made.stdout_text, "");
  EXPECT_EQ(made.stderr_text, "orvane: no GUI is running on this machine; the workspace was made all the same\n");
  Finished json = server.orvane({"--json", "new", dir.path().string(), "--open"});
  auto value = last_json(json);
  // The JSON report says the same thing with "opened":false.
  EXPECT_NE(base::json::to_string(value).find(R"("opened":false)"), std::string::npos);
  auto panes = server.client().list();
  ASSERT_TRUE(panes);
  bool found = false;
  for (const auto& pane : *panes) {
    // Only the pane named in the report is checked, and only if its working directory is the given
    // one.
    if (pane.pane_id == member_u64(value, "pane")) found = pane.cwd && *pane.cwd == dir.path();
  }
  EXPECT_TRUE(found) << "the shell starts in the given directory";
}

// One agent record as a JSON array. For example, agent_file(5, "done", 2) gives
// [{"pane_id":5,"agent":"Claude","state":{"status":"done","activity":2}}]. The message is left out
// when it is null.
std::string agent_file(std::uint64_t pane, const char* status, int activity, const char* message = nullptr) {
  std::string state = R"({"status":")" + std::string(status) + R"(","activity":)" + std::to_string(activity);
  if (message) state += R"(,"message":")" + std::string(message) + "\"";
  return R"([{"pane_id":)" + std::to_string(pane) + R"(,"agent":"Claude","state":)" + state + "}}]";
}

// Runs `orvane args` and calls `act` once the server has received `polls`
// agent-state requests from it: a change the wait is meant to see happens
// only after it has looked, however long the client takes to start.
Finished run_acting_after_polls(const StandInServer& server, std::vector<std::string> args, std::size_t polls,
                                const std::function<void()>& act) {
  // Only requests made after this point count, so earlier commands on the same server cannot
  // trigger `act`.
  const std::size_t before = server.journal_count("AgentStates");
  std::thread actor([&] {
    // If the awaited count never arrives, a failure is recorded but `act` still runs, so the
    // client is not left waiting on a change that never comes.
    EXPECT_TRUE(server.await_journal("AgentStates", before + polls));
    act();
  });
  Finished done = server.orvane(std::move(args));
  // Joined before returning, because the actor holds references to this call's arguments.
  actor.join();
  return done;
}

TEST(CliWait, EndsWhenTheAgentReachesAnAwaitedState) {
  StandInServer server;
  const std::uint64_t pane = new_workspace(server).second;
  const std::string id = "%" + std::to_string(pane);
  server.write_config_file("standin-agent-states", agent_file(pane, "waiting", 1, "needs input"));
  Finished already = server.orvane({"wait", id});
  EXPECT_EQ(already.exit_code, 0) << already.stderr_text;
  // The first look already finds an awaited state, so the wait ends at once and says nothing
  // changed.
  EXPECT_EQ(already.stdout_text, "pane " + id + ": waiting — needs input (unchanged since the wait began)\n");

  server.write_config_file("standin-agent-states", agent_file(pane, "working", 1));
  // "done" is written once the wait has taken its first look, so that it is
  // a change the wait sees, however long the client takes to start.
  Finished done =
      run_acting_after_polls(server, {"--json", "wait", id, "--until", "done", "--changed", "--interval", "50"}, 1,
                             [&] { server.write_config_file("standin-agent-states", agent_file(pane, "done", 2)); });
  EXPECT_EQ(done.exit_code, 0) << done.stderr_text;
  EXPECT_EQ(done.stdout_text,
            R"({"pane":)" + std::to_string(pane) +
                R"(,"status":"done","matched":true,"stale":false,"activity":2,"message":null,"session_id":null})"
                "\n");
}

// A wait that times out exits with 124, and the line on stderr survives -q.
TEST(CliWait, TimesOutWith124AndSaysSoEvenWhenQuiet) {
  StandInServer server;
  const std::uint64_t pane = new_workspace(server).second;
  const std::string id = "%" + std::to_string(pane);
  Finished late = server.orvane({"-q", "wait", id, "--timeout", "1", "--interval", "100"});
  EXPECT_EQ(late.exit_code, 124);
  EXPECT_EQ(late.stdout_text, "");
  EXPECT_EQ(late.stderr_text, "orvane: pane " + id + ": still no-agent — timed out\n");

  // A timeout of 0 ends after the first look. Without -q it also prints a hint on stdout that
  // nothing is reporting.
  Finished zero = server.orvane({"wait", id, "--timeout", "0"});
  EXPECT_EQ(zero.exit_code, 124);
  EXPECT_TRUE(zero.stdout_text.starts_with("pane " + id + ": still no-agent — timed out\nnothing is reporting"))
      << zero.stdout_text;

  // An unknown pane reads as exited, which ends a plain wait with 0. With --changed no change can
  // follow, so it ends with 1.
  Finished unknown = server.orvane({"wait", "%999"});
  EXPECT_EQ(unknown.exit_code, 0);
  EXPECT_EQ(unknown.stdout_text, "pane %999: exit (unchanged since the wait began)\n");
  Finished changed = server.orvane({"wait", "%999", "--changed"});
  EXPECT_EQ(changed.exit_code, 1);
  EXPECT_EQ(changed.stderr_text, "orvane: pane %999 exited before reaching the awaited state\n");
}

TEST(CliWait, FreeOnceTheForegroundCommandHasEnded) {
  StandInServer server;
  const std::uint64_t pane = new_workspace(server).second;
  const std::string id = "%" + std::to_string(pane);
  // Nothing runs in the fresh shell, so "free" holds from the first look.
  Finished idle = server.orvane({"wait", id, "--until", "free", "--timeout", "20", "--interval", "50"});
  EXPECT_EQ(idle.exit_code, 0) << idle.stderr_text;
  EXPECT_EQ(idle.stdout_text, "pane " + id + ": free (already free — nothing ran while we watched)\n");

  // The command reads a FIFO until the test closes its writing end: it holds
  // the foreground while the wait's first look sees it busy, and ends only
  // once that look has been answered (the next one has begun), so --changed
  // sees the shell take the pane back however late the client starts.
  const std::filesystem::path fifo = server.config_dir() / "hold";
  // cat blocks on the FIFO until a writer opens it and stays busy until that writer closes.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Finished typed = server.orvane({"send", id, "cat '" + fifo.string() + "'", "--enter"});
  ASSERT_EQ(typed.exit_code, 0) << typed.stderr_text;
  // A writing end opens without blocking only once the command reads.
  base::UniqueFd hold;
  ASSERT_TRUE(testing::eventually([&] {
    // A non-blocking open for writing fails while no reader has the FIFO open, so retrying until
    // it succeeds means cat has started reading.
    hold = base::UniqueFd(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    return hold.valid();
  }));
  Finished freed = run_acting_after_polls(
      server, {"--json", "wait", id, "--until", "free", "--changed", "--timeout", "120", "--interval", "50"}, 2,
      [&] { hold.reset(); });
  EXPECT_EQ(freed.exit_code, 0) << freed.stderr_text;
  EXPECT_EQ(freed.stdout_text,
            R"({"pane":)" + std::to_string(pane) +
                R"(,"status":"free","matched":true,"stale":false,"activity":null,"message":null,"session_id":null})"
                "\n");
}

TEST(CliWait, AStalledServerEndsTheWaitWithinItsBound) {
  StandInServer server;
  const std::uint64_t pane = new_workspace(server).second;
  const std::string id = "%" + std::to_string(pane);
  // The server never answers AgentStates requests.
  server.write_config_file("standin-faults", "agent_states never\n");
  auto started = std::chrono::steady_clock::now();
  // The one-second --timeout must still end the wait, at 124 with the status unknown.
  Finished late = server.orvane({"wait", id, "--timeout", "1"});
  EXPECT_EQ(late.exit_code, 124);
  EXPECT_EQ(late.stderr_text, "orvane: pane " + id + ": still unknown — timed out\n");
  EXPECT_NE(late.stdout_text.find("the server had not answered when the time ran out"), std::string::npos);
  // Far above the one second, with room for a starved client's start.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

  // Without --timeout, the per-request bound of 5 s ends the wait with status 1 instead.
  Finished failed = server.orvane({"wait", id}, {}, 30s);
  EXPECT_FALSE(failed.timed_out);
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.stderr_text, "orvane: control request 1 timed out after 5s\n");
}

TEST(CliWait, AServerThatDiesMidWaitEndsItWithAnError) {
  StandInServer server;
  const std::uint64_t pane = new_workspace(server).second;
  server.write_config_file("standin-agent-states", agent_file(pane, "working", 1));
  std::thread killer([&] {
    // The server is killed only once the wait's first poll has reached it, so the death happens
    // mid-wait.
    EXPECT_TRUE(server.await_journal("AgentStates"));
    ::kill(server.pid(), SIGKILL);
  });
  Finished done = server.orvane({"wait", "%" + std::to_string(pane), "--interval", "50"}, {}, 30s);
  killer.join();
  EXPECT_FALSE(done.timed_out);
  EXPECT_EQ(done.exit_code, 1);
  // Only the prefix is checked; the test does not pin which error the dropped connection produces.
  EXPECT_TRUE(done.stderr_text.starts_with("orvane: ")) << done.stderr_text;
}

}  // namespace
}  // namespace orvane_core::e2e
