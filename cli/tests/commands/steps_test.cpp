/*
 * Exercises the shared command steps against FakeBackend: hanging up the panes a server reply
 * removed, fetching the machine layout, choosing a workspace, and the agents report with its hook
 * hints. Each test primes replies keyed by request name, calls the step, then checks both its
 * result and what the backend recorded, such as kills and hook lookups. The agents tests join
 * three sources: the layout's live panes, the agent-state reply and the recorded hook entries. A
 * missing layout only drops the hints.
 */
#include "commands/steps.h"

#include <gtest/gtest.h>

#include "commands/agents.h"
#include "commands/fake_backend.h"
#include "commands/forms.h"
#include "output/output.h"

namespace orvane::commands {
namespace {

using orvane::testing::both_forms;
using orvane::testing::FakeBackend;
using orvane::testing::reply;
using orvane_core::daemon::control::ReplyOk;
namespace hooks = orvane_core::core::agent_hooks;

TEST(HangUpRemovedPanes, TriesEveryPaneAndReportsTheFailuresTogether) {
  FakeBackend backend;
  // Every pane is tried even after one fails. Failures are counted, each is prefixed with its
  // pane, and they are joined with "; " into a single error naming the request.
  backend.failing_kills = {7};
  auto hung = hang_up_removed_panes("WorkspaceRemove", ReplyOk::Panes{{3, 7, 9}}, backend);
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().to_string(),
            "failed to hang up 1 pane(s) removed by WorkspaceRemove: %7: hanging up pane %7: Connection refused (os "
            "error 111)");
  EXPECT_EQ(backend.killed, (std::vector<std::uint64_t>{3, 7, 9}));

  backend.failing_kills = {3, 9};
  auto two = hang_up_removed_panes("TabClose", ReplyOk::Panes{{3, 9}}, backend);
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().to_string(),
            "failed to hang up 2 pane(s) removed by TabClose: %3: hanging up pane %3: Connection refused (os error "
            "111); %9: hanging up pane %9: Connection refused (os error 111)");

  backend.killed.clear();
  // No panes to hang up is success, and nothing is killed.
  EXPECT_TRUE(hang_up_removed_panes("PaneClose", ReplyOk::Panes{}, backend));
  EXPECT_TRUE(backend.killed.empty());
}

// Any reply other than a machine tree is an error naming the reply kind it got.
TEST(FetchMachine, AcceptsOnlyTheMachineTree) {
  FakeBackend backend;
  backend.replies["MachineGet"] = reply(R"({"ok":"unit"})");
  auto machine = fetch_machine(backend);
  ASSERT_FALSE(machine);
  EXPECT_EQ(machine.error().to_string(), "the server answered MachineGet with Unit");
  backend.replies["MachineGet"] = reply(R"({"ok":{"machine_tree":{"workspaces":[],"panes":[]}}})");
  EXPECT_TRUE(fetch_machine(backend));
}

// An explicit argument is used first, otherwise the shell's orvane_WS, and either may be a name or
// an id prefix such as "1111". An argument that matches nothing fails even when the shell names a
// real workspace: there is no fallback.
TEST(ResolveWs, ArgumentThenTheShellsWorkspace) {
  auto machine = reply(
      R"({"ok":{"machine_tree":{"workspaces":[{"id":"11111111-2222-4333-8444-555555555555","name":"alpha","last_active":0,"tabs":[],"active_tab":null}],"panes":[]}}})");
  const auto& workspaces = machine.get<orvane_core::daemon::control::ReplyOk::MachineTree>()->value->workspaces;
  address::Context none;
  auto missing = resolve_ws(std::nullopt, none, workspaces);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "not inside a orvane shell — pass an explicit %pane/@tab/workspace");
  address::Context shell{std::nullopt, std::string("alpha"), std::nullopt};
  auto from_env = resolve_ws(std::nullopt, shell, workspaces);
  ASSERT_TRUE(from_env) << from_env.error().to_string();
  EXPECT_EQ(from_env->to_string(), "11111111-2222-4333-8444-555555555555");
  EXPECT_TRUE(resolve_ws(std::string("1111"), none, workspaces));
  EXPECT_FALSE(resolve_ws(std::string("beta"), shell, workspaces));
}

// Live panes with agents that do not report their own state.
const char* const AGENT_MACHINE = R"({"ok":{"machine_tree":{"workspaces":[],"panes":[
  {"id":1,"title":"","live":true,"agent":{"agent":"Claude"}},
  {"id":2,"title":"","live":true,"agent":{"agent":"Copilot"}},
  {"id":3,"title":"","live":true,"agent":{"agent":"Copilot"}},
  {"id":4,"title":"","live":false,"agent":{"agent":"Codex"}},
  {"id":5,"title":"","live":true,"agent":{"agent":"Aider"}},
  {"id":6,"title":"","live":true,"agent":{"agent":"Gemini"}},
  {"id":7,"title":"","live":true}]}}})";

// Hints cover only live panes whose agent reports no state: Claude in pane 1 reports, and Codex's
// pane is not live. Copilot gets the not-installed hint and Gemini the outdated one from their
// hook entries.
TEST(Agents, HintsNameAgentsWhoseHooksAreMissingOrOutdated) {
  FakeBackend backend;
  backend.replies["MachineGet"] = reply(AGENT_MACHINE);
  // Pane 1 reports its own state, so Claude needs no hint.
  backend.replies["AgentStates"] =
      reply(R"({"ok":{"agent_states":[{"pane_id":1,"agent":"Claude","state":{"status":"working"}}]}})");
  backend.hooks = {{hooks::HookAgent::Copilot, 0}, {hooks::HookAgent::Gemini, 2}, {hooks::HookAgent::Claude, 0}};
  auto report = agents(backend, Shown::Text);
  ASSERT_TRUE(report) << report.error().to_string();
  // Each agent is asked about once, though Copilot runs in two panes, and Aider is not asked
  // about.
  EXPECT_EQ(backend.hooks_asked, (std::vector<hooks::HookAgent>{hooks::HookAgent::Copilot, hooks::HookAgent::Gemini}));
  EXPECT_EQ(report->text,
            "PANE  AGENT   STATUS   MESSAGE\n"
            "%1    claude  working  -\n"
            "Copilot CLI is running, but its orvane agent-status hooks are not installed. Open Settings → Agents to "
            "install the hooks, then start a new Copilot CLI session.\n"
            "Gemini is running, but its orvane agent-status hooks are outdated. Open Settings → Agents to update the "
            "hooks, then start a new Gemini session.\n");
  // In JSON, absent state fields are written as nulls and defaults, and hints become "diagnostics"
  // entries with lower-case agent names.
  auto json = agents(backend, Shown::Json);
  ASSERT_TRUE(json) << json.error().to_string();
  EXPECT_EQ(
      json->json_text,
      R"({"agents":[{"pane_id":1,"agent":"Claude","state":{"status":"working","message":null,)"
      R"("session_id":null,"launch_argv":null,"rich":false,"cwd":null,"activity":0}}],"diagnostics":[)"
      R"({"kind":"agent_status_hooks_unavailable","agent":"copilot","hooks_state":"not_installed","action":"install"},)"
      R"({"kind":"agent_status_hooks_unavailable","agent":"gemini","hooks_state":"outdated","action":"update"}]})");
}

TEST(Agents, EmptyListWithAndWithoutHints) {
  FakeBackend backend;
  backend.replies["AgentStates"] = reply(R"({"ok":{"agent_states":[]}})");
  // The layout cannot be had: no hints, and no failure.
  auto plain = both_forms([&](Shown shown) { return agents(backend, shown); });
  ASSERT_TRUE(plain) << plain.error().to_string();
  EXPECT_EQ(plain->text, "no agents running\n");
  EXPECT_EQ(plain->json_text, R"({"agents":[]})");

  // With the layout, the empty message changes and Claude is hinted, since no pane reports for it;
  // Copilot's entry yields no hint.
  backend.replies["MachineGet"] = reply(AGENT_MACHINE);
  backend.hooks = {{hooks::HookAgent::Claude, 0}, {hooks::HookAgent::Copilot, 1}};
  auto hinted = agents(backend, Shown::Text);
  ASSERT_TRUE(hinted);
  EXPECT_EQ(hinted->text,
            "no agents reporting status\n"
            "Claude Code is running, but its orvane agent-status hooks are not installed. Open Settings → Agents to "
            "install the hooks, then start a new Claude Code session.\n");
}

// Names in lower case, a dash for what is missing, a blank message leaves
// its line unpadded, and on a terminal a message is shown.
TEST(Agents, TheTable) {
  FakeBackend backend;
  backend.replies["AgentStates"] = reply(R"({"ok":{"agent_states":[
      {"pane_id":3,"agent":"OhMyPi","state":{"status":"waiting","message":"needs input"}},
      {"pane_id":12,"state":{"status":"idle"}},
      {"pane_id":4,"agent":"QoderCLI","state":{"status":"done","message":""}},
      {"pane_id":5,"state":{"status":"waiting","message":"ok?\u001b[8m\rhidden"}}]}})");
  // Off a terminal the raw bytes of a message pass through; on one they are escaped. AGENT is 8
  // wide for "qodercli", and the empty message leaves "done" with no trailing spaces.
  for (bool terminal : {false, true}) {
    output::set_terminal(terminal);
    auto report = agents(backend, Shown::Text);
    output::set_terminal(false);
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->text, std::string("PANE  AGENT     STATUS   MESSAGE\n"
                                        "%3    ohmypi    waiting  needs input\n"
                                        "%12   -         idle     -\n"
                                        "%4    qodercli  done\n"
                                        "%5    -         waiting  ") +
                                (terminal ? "ok?\\e[8m\\rhidden\n" : "ok?\x1b[8m\rhidden\n"));
  }
}

// A reply of the wrong kind is an error naming the kind and its value.
TEST(Agents, WrongReplyIsAnError) {
  FakeBackend backend;
  backend.replies["AgentStates"] = reply(R"({"ok":{"bool":true}})");
  auto report = agents(backend, Shown::Json);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().to_string(), "the server answered AgentStates with Bool(true)");
}

}  // namespace
}  // namespace orvane::commands
