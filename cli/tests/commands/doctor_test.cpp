/*
 * Checks the doctor command against a FakeBackend whose hello, Status, Routes and hook answers
 * each test sets. healthy_server gives answers under which every check passes, and each test then
 * changes one of them. The tests pin the hook summary and its JSON, the full text and JSON
 * reports, a dialect mismatch reported only as a finding, and an unreachable server ending the
 * checks with status 1. They also pin the single warning line and the failed Status or Routes
 * requests that end the command with an error.
 */
#include "commands/doctor.h"

#include <gtest/gtest.h>

#include "commands/fake_backend.h"
#include "commands/forms.h"

namespace orvane::commands {
namespace {

using orvane::testing::both_forms;
using orvane::testing::FakeBackend;
using orvane::testing::reply;
using orvane_core::base::json::to_text;
namespace hooks = orvane_core::core::agent_hooks;
using hooks::HookAgent;
using orvane_core::daemon::control::ControlHelloOk;

// A finding pairs an agent with a state number, and these cases read 1 as up to date, 2 as
// outdated and 0 as not installed. No findings at all gives the "unknown" text. The Settings hint
// shows only in the cases with an outdated agent or with none up to date, not in the one with one
// current agent and two missing.
TEST(HooksSummary, NamesCurrentAndOutdatedAgentsAndCountsTheRest) {
  struct Case {
    std::vector<HookFinding> findings;
    std::string summary;
  };
  std::vector<HookFinding> none_installed;
  // Every agent is at state 0 here, and the expected "15 not installed" therefore also pins the
  // number of entries in ALL_AGENTS.
  for (HookAgent agent : hooks::ALL_AGENTS) none_installed.emplace_back(agent, 0);
  const Case cases[] = {
      {{}, "unknown — hooks are a local install, and this check could not read them"},
      {{{HookAgent::Claude, 1}, {HookAgent::Codex, 1}}, "Claude Code, Codex up to date"},
      {{{HookAgent::Claude, 1}, {HookAgent::Codex, 0}, {HookAgent::Pi, 0}}, "Claude Code up to date; 2 not installed"},
      {{{HookAgent::Claude, 1},
        {HookAgent::Copilot, 0},
        {HookAgent::Gemini, 2},
        {HookAgent::Goose, 0},
        {HookAgent::Crush, 0}},
       "Claude Code up to date; Gemini OUTDATED; 3 not installed (Settings → Agents)"},
      {{{HookAgent::Omp, 2}}, "none up to date; Oh My Pi OUTDATED (Settings → Agents)"},
      {none_installed, "none up to date; 15 not installed (Settings → Agents)"},
  };
  // Each case calls hooks_summary on its own, with no backend involved.
  for (const auto& c : cases) EXPECT_EQ(hooks_summary(c.findings), c.summary);

  // The JSON sorts findings into three arrays by state and keeps input order within each.
  // Gemini(0), Claude(1), Qwen(2), Codex(0), QoderCli(1) gives installed [claude, qodercli],
  // outdated [qwen] and not_installed [gemini, codex], with lowercase agent keys.
  EXPECT_EQ(to_text(hooks_json({{HookAgent::Gemini, 0},
                                {HookAgent::Claude, 1},
                                {HookAgent::Qwen, 2},
                                {HookAgent::Codex, 0},
                                {HookAgent::QoderCli, 1}}))
                .value(),
            R"({"installed":["claude","qodercli"],"outdated":["qwen"],"not_installed":["gemini","codex"]})");
}

FakeBackend healthy_server() {
  FakeBackend backend;
  // Control v9 and protocol v6 must match this build for the dialect line to read ok; the mismatch
  // test below changes only the protocol to 5.
  backend.hello_answer = ControlHelloOk{9, 6, "b42", "/", "/home/ann", {"handoff"}, "one"};
  backend.replies["Status"] = reply(
      R"({"ok":{"status":{"pid":77,"uptime_secs":12,"panes":3,"control_version":9,"protocol_version":6,"build":"b42","socket":"/run/c.sock"}}})");
  // Two routes with one connected is what makes the machine links line read "2 known, 1
  // connected".
  backend.replies["Routes"] =
      reply(R"({"ok":{"routes":[{"key":"ann@db:22","kind":"ssh","connected":true,"rx_bytes":1,"tx_bytes":2},)"
            R"({"key":"bob@web:22","kind":"ssh","connected":false,"rx_bytes":0,"tx_bytes":0}]}})");
  return backend;
}

TEST(Doctor, ReportsEveryCheckOfAReachableServer) {
  FakeBackend backend = healthy_server();
  // Agents missing from this map answer HOOKS_UNKNOWN in the fake, and the summary below counts
  // only Kimi as not installed. Unknown states are therefore left out of every count.
  backend.hooks = {{HookAgent::Claude, 1}, {HookAgent::Gemini, 2}, {HookAgent::Kimi, 0}};
  // The context fields are pane, workspace and config dir in that order, as the orvane_PANE,
  // orvane_WS and orvane_CONFIG_DIR lines below show.
  address::Context context{"%3", std::nullopt, "/cfg"};
  orvane::testing::CollectedWarnings warnings;
  auto outcome = doctor(context, backend, warnings, Shown::Text);
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  // An empty exit_status means success; only the unreachable case sets one.
  EXPECT_FALSE(outcome->exit_status);
  EXPECT_EQ(outcome->report.text,
            "CHECK              RESULT\n"
            "orvane_CONFIG_DIR  set (/cfg)\n"
            "orvane_WS          missing\n"
            "orvane_PANE        set (%3)\n"
            "server             ok (build b42)\n"
            "dialect            ok (control v9, protocol v6)\n"
            "status             pid 77, up 12s, 3 panes\n"
            "machine links      2 known, 1 connected\n"
            "agent hooks        Claude Code up to date; Gemini OUTDATED; 1 not installed (Settings → Agents)\n");
  // Every agent is asked once, in order.
  EXPECT_EQ(backend.hooks_asked, std::vector<HookAgent>(hooks::ALL_AGENTS.begin(), hooks::ALL_AGENTS.end()));
  // The same backend is used again for the JSON form. Status and routes are embedded as the server
  // sent them, while context holds only whether each variable is set.
  auto json = doctor(context, backend, warnings, Shown::Json);
  ASSERT_TRUE(json) << json.error().to_string();
  EXPECT_EQ(
      json->report.json_text,
      R"({"context":{"config_dir":true,"workspace":false,"pane":true},)"
      R"("server":{"reachable":true,"dialect_ok":true,"build":"b42",)"
      R"("status":{"pid":77,"uptime_secs":12,"panes":3,"control_version":9,"protocol_version":6,"build":"b42","socket":"/run/c.sock"},)"
      R"("routes":[{"key":"ann@db:22","kind":"ssh","connected":true,"rx_bytes":1,"tx_bytes":2},)"
      R"({"key":"bob@web:22","kind":"ssh","connected":false,"rx_bytes":0,"tx_bytes":0}]},)"
      R"("hooks":{"installed":["claude"],"outdated":["gemini"],"not_installed":["kimi"]}})");
}

TEST(Doctor, ADialectMismatchIsAFindingNotAFailure) {
  FakeBackend backend = healthy_server();
  // Only the protocol differs (5 against this build's 6). The report names both sides, yet
  // exit_status stays empty.
  backend.hello_answer = ControlHelloOk{9, 5, "old", "/", "/", {}, "x"};
  orvane::testing::CollectedWarnings warnings;
  // both_forms builds the text and JSON forms in separate calls and merges the JSON text into the
  // text outcome, so both fields can be checked on one result.
  auto outcome = both_forms([&](Shown shown) { return doctor(address::Context{}, backend, warnings, shown); });
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  EXPECT_FALSE(outcome->exit_status);
  EXPECT_NE(outcome->report.text.find("dialect            MISMATCH (server speaks control v9 protocol v5, this build "
                                      "v9/v6)\n"),
            std::string::npos)
      << outcome->report.text;
  EXPECT_NE(outcome->report.json_text.find(R"("dialect_ok":false)"), std::string::npos);
}

TEST(Doctor, AnUnreachableServerEndsTheChecksWithStatusOne) {
  FakeBackend backend;
  // The added context comes first in the server line, and the underlying OS message follows after
  // a colon.
  backend.hello_answer = orvane_core::base::fail(
      orvane_core::base::Error(orvane_core::base::ErrorKind::ConnectionRefused, "Connection refused (os error 111)")
          .add_context("could not reach the orvane server on this machine — `orvane server start` brings one up"));
  address::Context context{std::nullopt, "work", std::nullopt};
  orvane::testing::CollectedWarnings warnings;
  auto outcome = both_forms([&](Shown shown) { return doctor(context, backend, warnings, shown); });
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  EXPECT_EQ(outcome->exit_status, 1);
  // The checks stop after the server line. With no pane set, a blank line and the hint about an
  // explicit address close the report.
  EXPECT_EQ(outcome->report.text,
            "CHECK              RESULT\n"
            "orvane_CONFIG_DIR  missing\n"
            "orvane_WS          set (work)\n"
            "orvane_PANE        missing\n"
            "server             unreachable — could not reach the orvane server on this machine — `orvane server "
            "start` brings one up: Connection refused (os error 111)\n"
            "\nnot inside a orvane shell — address commands need an explicit %pane/@tab/workspace\n");
  EXPECT_EQ(outcome->report.json_text,
            R"({"context":{"config_dir":false,"workspace":true,"pane":false},"server":{"reachable":false},)"
            R"("hooks":{"installed":[],"outdated":[],"not_installed":[]}})");
  // Empty requests and hooks_asked prove that neither Status, Routes nor any hook state is asked
  // once hello fails.
  EXPECT_TRUE(backend.requests.empty());
  EXPECT_TRUE(backend.hooks_asked.empty());
}

TEST(Doctor, SaysOnItsOwnLineOnlyThatTheServerIsUnreachable) {
  orvane::testing::CollectedWarnings warnings;
  FakeBackend reachable = healthy_server();
  ASSERT_TRUE(doctor(address::Context{}, reachable, warnings, Shown::Text));
  // A reachable server adds no warning; only the unreachable one below says a single line, in
  // either form.
  EXPECT_TRUE(warnings.lines.empty());

  FakeBackend unreachable;
  unreachable.hello_answer =
      orvane_core::base::fail(orvane_core::base::ErrorKind::ConnectionRefused, "Connection refused (os error 111)");
  ASSERT_TRUE(doctor(address::Context{}, unreachable, warnings, Shown::Json));
  EXPECT_EQ(warnings.lines, std::vector<std::string>{"doctor: the server is unreachable"});
}

TEST(Doctor, AFailedStatusOrLinksRequestEndsTheCommand) {
  {
    FakeBackend backend = healthy_server();
    // A reply of the wrong kind is an error naming the request and the kind that came back.
    backend.replies["Status"] = reply(R"({"ok":"pong"})");
    orvane::testing::CollectedWarnings warnings;
    auto outcome = doctor(address::Context{}, backend, warnings, Shown::Text);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().to_string(), "the server answered Status with Pong");
  }
  {
    FakeBackend backend = healthy_server();
    // With no Routes reply the fake fails with "no reply for Routes". The empty hooks_asked then
    // shows that hooks are asked only after the routes succeed.
    backend.replies.erase("Routes");
    orvane::testing::CollectedWarnings warnings;
    auto outcome = doctor(address::Context{}, backend, warnings, Shown::Json);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().to_string(), "no reply for Routes");
    EXPECT_TRUE(backend.hooks_asked.empty());
  }
}

}  // namespace
}  // namespace orvane::commands
