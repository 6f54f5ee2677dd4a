// The built `orvane` against the stand-in server: workspace verbs, status,
// agents, machines and -m through a link, on a layout the test builds with
// the library's own control client so that ids and text are known.

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "standin_server.h"
#include "support/eventually.h"

namespace orvane_core::e2e {
namespace {

using namespace std::chrono_literals;
using client::control::ControlClient;
using daemon::control::ControlRequest;
using daemon::control::ReplyOk;
namespace machine = core::machine;

// Fixed ids let the expected tables and JSON spell out full ids and their eight-character
// prefixes.
const std::string ALPHA = "11111111-2222-4333-8444-555555555555";
const std::string BARE = "99999999-8888-4777-8666-555555555555";
const std::string BUILD_TAB = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string WEB_TAB = "aaaaaaaa-0000-4000-8000-000000000002";

// The optional is dereferenced without a check, so only well-formed id text may be passed.
machine::WorkspaceId ws_id(const std::string& text) { return *machine::WorkspaceId::from_str(text); }
// Like ws_id, this expects well-formed text, because base::Uuid::parse's result is dereferenced
// directly.
machine::TabId tab_id(const std::string& text) { return {*base::Uuid::parse(text)}; }

// Holds the pane ids and directories that build_layout made, which the expected tree lines need.
struct Layout {
  std::uint64_t build_a = 0, build_b = 0, web = 0;
  std::filesystem::path src, web_dir;
};

// "alpha" with a tab "build" split in two panes and an unnamed tab of one
// pane, attached by the host "desk"; then a workspace without a name or tabs.
Layout build_layout(const StandInServer& server, ControlClient& desk) {
  Layout out;
  out.src = server.config_dir() / "src";
  out.web_dir = server.config_dir() / "web";
  std::filesystem::create_directories(out.src);
  std::filesystem::create_directories(out.web_dir);
  // Both build panes start in src, so the tree shows the same directory under both leaves of the
  // split.
  out.build_a = start_shell(server, out.src);
  out.build_b = start_shell(server, out.src);
  out.web = start_shell(server, out.web_dir);
  // The order below matters. The workspace must exist before TabCreate, and build_a must sit in a
  // tab before PaneSplit can split it. A 0.25 vertical split shows as "v 25%" and "ratio":0.25.
  // The attach follows both tabs, so desk holds alpha. The nameless workspace is created last.
  const auto alpha = ws_id(ALPHA);
  (void)expect_reply<ReplyOk::WorkspaceTree>(desk, {ControlRequest::WorkspaceCreate{"alpha", alpha}});
  (void)expect_reply<ReplyOk::TabTree>(
      desk, {ControlRequest::TabCreate{alpha, std::nullopt, seed(out.build_a), tab_id(BUILD_TAB)}});
  (void)expect_reply<ReplyOk::Unit>(
      desk, {ControlRequest::PaneSplit{alpha, out.build_a, machine::Axis::Vertical, 0.25f, seed(out.build_b), false}});
  (void)expect_reply<ReplyOk::Unit>(desk, {ControlRequest::TabRename{alpha, tab_id(BUILD_TAB), "build"}});
  (void)expect_reply<ReplyOk::TabTree>(
      desk, {ControlRequest::TabCreate{alpha, std::nullopt, seed(out.web), tab_id(WEB_TAB)}});
  (void)expect_reply<ReplyOk::Attached>(desk, {ControlRequest::WorkspaceAttach{ALPHA}});
  (void)expect_reply<ReplyOk::WorkspaceTree>(desk, {ControlRequest::WorkspaceCreate{std::nullopt, ws_id(BARE)}});
  return out;
}

// Success means exit 0, empty stderr and exactly the given stdout. Printing stderr on a bad exit
// code helps with diagnosis.
void expect_ok(const testing::Finished& done, const std::string& out) {
  EXPECT_EQ(done.exit_code, 0) << done.stderr_text;
  EXPECT_EQ(done.stderr_text, "");
  EXPECT_EQ(done.stdout_text, out);
}

// Failure means exit 1, nothing on stdout, and exactly one stderr line "orvane: <message>".
void expect_failure(const testing::Finished& done, const std::string& message) {
  EXPECT_EQ(done.exit_code, 1);
  EXPECT_EQ(done.stdout_text, "");
  EXPECT_EQ(done.stderr_text, "orvane: " + message + "\n");
}

// Asks the pane server for its panes and keeps the ids marked alive. If listing fails, the test is
// marked failed and the result is empty.
std::vector<std::uint64_t> running_panes(const StandInServer& server) {
  std::vector<std::uint64_t> out;
  auto list = server.client().list();
  EXPECT_TRUE(list) << list.error().to_string();
  if (list) {
    for (const auto& info : *list) {
      if (info.alive) out.push_back(info.pane_id);
    }
  }
  return out;
}

// A pane hung up ends a moment later.
bool ends_soon(const StandInServer& server, std::uint64_t pane) {
  // Polls until the pane drops out of the live list, because the hang-up takes effect some time
  // after the command returns.
  return testing::eventually([&] {
    auto live = running_panes(server);
    return std::find(live.begin(), live.end(), pane) == live.end();
  });
}

// On a machine with no workspaces, the table form prints a hint, JSON prints an empty array, and
// -q prints nothing.
TEST(CliWorkspaces, AnEmptyMachine) {
  StandInServer server;
  expect_ok(server.orvane({"ls"}), "no workspaces — `orvane new <path>` starts one\n");
  expect_ok(server.orvane({"ws", "ls", "--json"}), "{\"workspaces\":[]}\n");
  expect_ok(server.orvane({"ls", "-q"}), "");
}

TEST(CliWorkspaces, ListingAndTreeOfAKnownLayout) {
  StandInServer server;
  // The host name "desk" given here is what the ATTACHED column and the attachment's hostname
  // show.
  auto desk = server.control("orvane-gui-desk", "desk");
  ASSERT_TRUE(desk) << desk.error().to_string();
  const Layout layout = build_layout(server, *desk);
  const std::string a = std::to_string(layout.build_a), b = std::to_string(layout.build_b),
                    w = std::to_string(layout.web);

  // The NAME column is as wide as "alpha", and a missing name or attachment shows as "-".
  const std::string table =
      "WORKSPACE  NAME   TABS  PANES  ATTACHED\n"
      "11111111   alpha  2     3      desk\n"
      "99999999   -      0     0      -\n";
  const std::string json = R"({"workspaces":[{"id":")" + ALPHA +
                           R"(","name":"alpha","tabs":2,"panes":3,"attached":"desk"},{"id":")" + BARE +
                           R"(","name":null,"tabs":0,"panes":0,"attached":null}]})" + "\n";
  // "ls" and "ws ls" must print the same thing with no option, with --json and with -q. An empty
  // option string means nothing is appended.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"ls"}, {"ws", "ls"}}) {
    auto with = [&](std::string option) {
      auto args = words;
      if (!option.empty()) args.push_back(option);
      return server.orvane(args);
    };
    expect_ok(with(""), table);
    expect_ok(with("--json"), json);
    expect_ok(with("-q"), "");
  }

  // The unnamed tab is labelled by its pane's directory.
  const std::string tree =
      "alpha (11111111)\n"
      "  @1  build\n"
      "    v 25%\n"
      "      %" +
      a + "  " + layout.src.string() +
      "\n"
      "      %" +
      b + "  " + layout.src.string() +
      "\n"
      "  @2  web\n"
      "    %" +
      w + "  " + layout.web_dir.string() + "\n";
  // By name, by id prefix and from orvane_WS alike.
  expect_ok(server.orvane({"ws", "tree", "alpha"}), tree);
  // The prefix "1111" matches only ALPHA's id, so it selects the same workspace as the name does.
  expect_ok(server.orvane({"ws", "tree", "1111"}), tree);
  testing::Launch in_alpha;
  // With no workspace argument, the orvane_WS environment variable supplies one.
  in_alpha.env["orvane_WS"] = "alpha";
  expect_ok(server.orvane({"ws", "tree"}, in_alpha), tree);
  // A workspace with no name and no tabs prints only its header line, with "-" in place of the
  // name.
  expect_ok(server.orvane({"ws", "tree", BARE}), "- (99999999)\n");

  auto tree_json = server.orvane({"ws", "tree", "alpha", "--json"});
  EXPECT_EQ(tree_json.exit_code, 0) << tree_json.stderr_text;
  // No folder, and the attachment without its token.
  const std::regex expected(R"(\{"id":")" + ALPHA +
                            R"(","name":"alpha","last_active":[0-9]+,"tabs":\[)"
                            R"(\{"id":")" +
                            BUILD_TAB +
                            R"(","name":"build","sidebar_group":null,"root":\{"Split":\{"axis":"vertical",)"
                            R"("ratio":0\.25,"a":\{"Leaf":\{"pane":)" +
                            a + R"(\}\},"b":\{"Leaf":\{"pane":)" + b +
                            R"(\}\}\}\}\},)"
                            R"(\{"id":")" +
                            WEB_TAB + R"(","name":null,"sidebar_group":null,"root":\{"Leaf":\{"pane":)" + w +
                            R"(\}\}\}\],)"
                            R"("active_tab":")" +
                            BUILD_TAB + R"(","attachment":\{"hostname":"desk","since":[0-9]+\}\}\n)");
  // The timestamps last_active and since vary between runs, so the regex accepts any digits there.
  // It also checks that no folder and no token appear.
  EXPECT_TRUE(std::regex_match(tree_json.stdout_text, expected)) << tree_json.stdout_text;

  // Addresses that name nothing, or several, stop before any change.
  (void)expect_reply<ReplyOk::WorkspaceTree>(*desk, {ControlRequest::WorkspaceCreate{"twin", std::nullopt}});
  (void)expect_reply<ReplyOk::WorkspaceTree>(*desk, {ControlRequest::WorkspaceCreate{"twin", std::nullopt}});
  // Two workspaces are now named "twin", so rm refuses. The ids that follow the "(" vary, so only
  // the message's start is checked.
  auto twins = server.orvane({"ws", "rm", "twin"});
  EXPECT_EQ(twins.exit_code, 1);
  EXPECT_TRUE(twins.stderr_text.starts_with("orvane: 'twin' names 2 workspaces — address one by id ("))
      << twins.stderr_text;
  expect_failure(server.orvane({"ws", "tree", "nope"}), "no workspace named 'nope' — `orvane ls` lists them");
  // There is no argument and no orvane_WS here, so tree refuses instead of guessing a workspace.
  expect_failure(server.orvane({"ws", "tree"}), "not inside a orvane shell — pass an explicit %pane/@tab/workspace");
  // A well-formed id that this machine does not have gives its own message instead of the "no
  // workspace named" one.
  expect_failure(server.orvane({"ws", "detach", "22222222-0000-4000-8000-000000000000"}),
                 "no workspace with id 22222222-0000-4000-8000-000000000000 on this machine");
}

TEST(CliWorkspaces, ChangesReachTheServer) {
  StandInServer server;
  auto created = server.orvane({"ws", "new", "demo", "--json"});
  ASSERT_EQ(created.exit_code, 0) << created.stderr_text;
  // The first group captures the 36-character id that later commands use.
  const std::regex new_json(R"re(\{"id":"([0-9a-f-]{36})","name":"demo"\}\n)re");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(created.stdout_text, match, new_json)) << created.stdout_text;
  const std::string id = match[1];

  // Without the JSON option the id alone is printed; without a name the
  // server's choice (none) shows as null.
  auto plain = server.orvane({"ws", "new"});
  // Without --json, the output is the new id on a line of its own.
  EXPECT_TRUE(std::regex_match(plain.stdout_text, std::regex("[0-9a-f-]{36}\n"))) << plain.stdout_text;
  auto unnamed = server.orvane({"ws", "new", "--json"});
  EXPECT_TRUE(std::regex_match(unnamed.stdout_text, std::regex(R"re(\{"id":"[0-9a-f-]{36}","name":null\}\n)re")))
      << unnamed.stdout_text;

  expect_ok(server.orvane({"ws", "rename", "demo", "renamed"}), "");
  // Renaming to an empty string is kept as "" and does not become null. The tree below then starts
  // with an empty name before " (".
  expect_ok(server.orvane({"ws", "rename", "renamed", "", "--json"}), R"({"id":")" + id +
                                                                          R"(","name":""})"
                                                                          "\n");
  expect_ok(server.orvane({"ws", "tree", id}), " (" + id.substr(0, 8) + ")\n");
  // The name goes back to "demo" so that the verbs below can address the workspace by name again.
  expect_ok(server.orvane({"ws", "rename", id, "demo", "-q"}), "");

  // Attaching takes the workspace over from whoever held it.
  expect_ok(server.orvane({"ws", "attach", "demo", "--json"}), R"({"attached":")" + id +
                                                                   R"(","took_over_from":null})"
                                                                   "\n");
  // Desk attaches behind the CLI's back, so the next CLI attach reports a takeover from desk.
  auto desk = server.control("orvane-gui-desk", "desk");
  ASSERT_TRUE(desk);
  (void)expect_reply<ReplyOk::Attached>(*desk, {ControlRequest::WorkspaceAttach{id}});
  expect_ok(server.orvane({"ws", "attach", "demo"}), "took over from desk\n");
  expect_ok(server.orvane({"ws", "detach", "demo", "--json"}), R"({"detached":")" + id +
                                                                   R"("})"
                                                                   "\n");

  // The attachment is named by COMPUTERNAME, then HOSTNAME (set but empty
  // counts), then "orvane-cli".
  struct HostCase {
    // A std::nullopt entry leaves the variable out of the child's environment. An empty string
    // sets it empty, which counts as set: the second case shows "", not "orvane-cli".
    std::optional<std::string> computername, hostname;
    std::string shown;
  };
  // Worked cases: "pc" wins over "box". Then an unset COMPUTERNAME with an empty HOSTNAME gives
  // "". Then neither set gives "orvane-cli".
  for (const HostCase& c : {HostCase{"pc", "box", "pc"}, HostCase{std::nullopt, "", ""},
                            HostCase{std::nullopt, std::nullopt, "orvane-cli"}}) {
    testing::Launch launch;
    launch.env["COMPUTERNAME"] = c.computername;
    launch.env["HOSTNAME"] = c.hostname;
    // The attachment lasts while its client's token does: ls from the same
    // process is not possible, so the server's record is read directly.
    expect_ok(server.orvane({"ws", "attach", id, "-q"}, launch), "");
    // The hostname is read through desk's connection, because the CLI's own attachment ends with
    // its process.
    auto tree = expect_reply<ReplyOk::WorkspaceTree>(*desk, {ControlRequest::WorkspaceTree{ws_id(id)}});
    ASSERT_TRUE(tree.value->attachment);
    EXPECT_EQ(tree.value->attachment->hostname, c.shown);
  }

  // `ws stop` is refused with exit 1 and a fixed message.
  expect_failure(server.orvane({"ws", "stop", "demo"}),
                 "`orvane ws stop` is not implemented yet — the control dialect has no workspace-stop request; it "
                 "arrives with the multi-subscriber slice");
  // Removing by name with --json reports the full id that was removed.
  expect_ok(server.orvane({"ws", "rm", "demo", "--json"}), R"({"removed":")" + id +
                                                               R"("})"
                                                               "\n");
  // The removed id must not appear anywhere in the listing that follows.
  auto left = server.orvane({"ls", "--json"});
  EXPECT_EQ(left.stdout_text.find(id), std::string::npos) << left.stdout_text;
}

TEST(CliWorkspaces, RemovingHangsUpTheWorkspacesPanes) {
  StandInServer server;
  auto desk = server.control("orvane-gui-desk", "desk");
  ASSERT_TRUE(desk);
  const Layout layout = build_layout(server, *desk);
  // This shell belongs to no workspace, and it must still be alive after alpha is removed.
  const std::uint64_t outside = start_shell(server);

  expect_ok(server.orvane({"ws", "rm", "alpha"}), "");
  // All three panes of alpha are checked, the two split ones and the web one, so no pane is
  // missed.
  for (std::uint64_t pane : {layout.build_a, layout.build_b, layout.web}) EXPECT_TRUE(ends_soon(server, pane)) << pane;
  auto live = running_panes(server);
  EXPECT_NE(std::find(live.begin(), live.end(), outside), live.end());
  // A workspace without panes is removed without a kill.
  expect_ok(server.orvane({"ws", "rm", BARE}), "");
  // After both removals the machine is empty again and shows the empty-machine hint.
  expect_ok(server.orvane({"ls"}), "no workspaces — `orvane new <path>` starts one\n");
}

TEST(CliWorkspaces, AFailedHangUpIsReportedAfterEveryKillWasTried) {
  StandInServer server;
  auto desk = server.control("orvane-gui-desk", "desk");
  ASSERT_TRUE(desk);
  const Layout layout = build_layout(server, *desk);
  // The control socket stays; the pane socket, through which kills go, is gone.
  std::filesystem::remove(server.socket_path());
  // The control socket still accepts the removal, but every kill fails for lack of the pane
  // socket.
  auto removed = server.orvane({"ws", "rm", "alpha", "--json"});
  const std::string cause =
      "could not reach the orvane server on this machine — `orvane server start` brings one up: No such file or "
      "directory (os error 2)";
  // A kill is tried for each pane, in build_a, build_b, web order, and the failures are joined
  // with "; " into one message after the last try.
  std::string expected = "orvane: failed to hang up 3 pane(s) removed by WorkspaceRemove: ";
  std::string sep;
  for (std::uint64_t pane : {layout.build_a, layout.build_b, layout.web}) {
    expected += sep + "%" + std::to_string(pane) + ": hanging up pane %" + std::to_string(pane) + ": " + cause;
    sep = "; ";
  }
  // expect_failure adds "orvane: " back, so the prefix is cut from the expected line first.
  expect_failure(removed, expected.substr(std::string("orvane: ").size()));
  // The server removed the workspace all the same.
  auto snapshot = expect_reply<ReplyOk::MachineTree>(*desk, {ControlRequest::MachineGet{}});
  // Only the nameless workspace remains, which shows the removal stood despite the failed
  // hang-ups.
  ASSERT_EQ(snapshot.value->workspaces.size(), 1u);
  EXPECT_EQ(snapshot.value->workspaces[0].id.to_string(), BARE);
}

TEST(CliServerInfo, StatusFromTheServerItself) {
  StandInServer server;
  (void)start_shell(server);
  auto status = server.orvane({"status"});
  // The rows form a regex because uptime varies. The pid and the socket path come from the running
  // server.
  const std::string rows =
      "SERVER\n"
      "pid      " +
      std::to_string(server.pid()) +
      "\n"
      "uptime   [0-9]+s\n"
      "panes    1\n"
      "dialect  control v9, protocol v6\n"
      "build    standin\n"
      "socket   " +
      server.control_socket_path().string() + "\n";
  EXPECT_EQ(status.exit_code, 0) << status.stderr_text;
  EXPECT_TRUE(std::regex_match(status.stdout_text, std::regex(rows))) << status.stdout_text;
  // "server status" is a synonym of "status" and prints the same rows.
  auto same = server.orvane({"server", "status"});
  EXPECT_TRUE(std::regex_match(same.stdout_text, std::regex(rows))) << same.stdout_text;

  auto json = server.orvane({"server", "status", "--json"});
  EXPECT_EQ(json.exit_code, 0) << json.stderr_text;
  EXPECT_TRUE(std::regex_match(
      json.stdout_text,
      std::regex(
          R"(\{"pid":)" + std::to_string(server.pid()) +
          R"(,"uptime_secs":[0-9]+,"panes":1,"control_version":9,"protocol_version":6,"build":"standin","socket":")" +
          server.control_socket_path().string() + "\"\\}\n")))
      << json.stdout_text;
  // With -q, status still succeeds but prints nothing.
  expect_ok(server.orvane({"status", "-q"}), "");
}

TEST(CliServerInfo, NoServerRunning) {
  StandInServer server;
  // The server is stopped, so every command that needs it fails at connect.
  server.stop();
  const std::string unreachable =
      "could not reach the orvane server on this machine — `orvane server start` brings one up: ";
  auto status = server.orvane({"status"});
  EXPECT_EQ(status.exit_code, 1);
  EXPECT_TRUE(status.stderr_text.starts_with("orvane: " + unreachable)) << status.stderr_text;
  // With -m the links are asked of the local server first.
  auto routed = server.orvane({"-m", "far", "ls"});
  // With -m, the links come from the local server first, so the failure is the local unreachable
  // message, not anything about "far".
  EXPECT_EQ(routed.exit_code, 1);
  EXPECT_TRUE(routed.stderr_text.starts_with("orvane: " + unreachable)) << routed.stderr_text;
  // Refusals that need no server.
  expect_failure(server.orvane({"ws", "stop", "x"}),
                 "`orvane ws stop` is not implemented yet — the control dialect has no workspace-stop request; it "
                 "arrives with the multi-subscriber slice");
  // Connecting a machine link is refused before any server is contacted.
  expect_failure(
      server.orvane({"machine", "connect", "prof"}),
      "managing machine links from the CLI is not implemented yet — use the GUI's connection manager for now");
}

// A server that stops answering ends the command within the request's
// deadline, locally and through a link.
TEST(CliServerInfo, AStalledServerEndsTheCommand) {
  // Each case has a fault file, a flag for which server gets it, the CLI arguments, the expected
  // error, and the deadline that message names.
  struct Case {
    std::string faults;  // of the local server, or with `far` of the far one
    bool far;
    std::vector<std::string> args;
    std::string message;
    std::chrono::seconds deadline;  // the one that ends it
  };
  const std::string unreachable =
      "could not reach the orvane server on this machine — `orvane server start` brings one up: ";
  // The message names the deadline that ended the command: 5s for status and routes, 10s for
  // machine_get and the handshake. A fault on the far server gives the same request timeout, but a
  // silent far handshake is reported as a routing failure.
  const std::vector<Case> cases = {
      {"status never\n", false, {"status"}, "control request 1 timed out after 5s", 5s},
      {"machine_get never\n", false, {"ws", "ls"}, "control request 1 timed out after 10s", 10s},
      {"routes never\n",
       false,
       {"-m", "far", "status"},
       "asking the local server for its machine links: control request 1 timed out after 5s",
       5s},
      {"hello silent\n", false, {"agents"}, unreachable + "control peer did not answer the handshake within 10s", 10s},
      {"status never\n", true, {"-m", "far", "status"}, "control request 1 timed out after 5s", 5s},
      {"hello silent\n",
       true,
       {"-m", "far", "status"},
       "routing to machine 'far' through the local server: control peer did not answer the handshake within 10s",
       10s},
  };
  struct Run {
    testing::Finished done;
    std::chrono::steady_clock::duration took{};
  };
  // Each thread writes only runs[i], so no result slot is shared.
  std::vector<Run> runs(cases.size());
  // Each case waits out a deadline: they wait side by side.
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    threads.emplace_back([&, i] {
      const Case& c = cases[i];
      // Each thread starts its own pair of servers. near's links file points u@far:22 at far's
      // config directory.
      StandInServer near, far;
      near.write_config_file("links", "u@far:22 " + far.config_dir().string() + "\n");
      (c.far ? far : near).write_config_file("standin-faults", c.faults);
      auto started = std::chrono::steady_clock::now();
      // 120s is the harness's own limit. timed_out staying false shows the CLI ended by itself.
      runs[i].done = near.orvane(c.args, {}, 120s);
      runs[i].took = std::chrono::steady_clock::now() - started;
    });
  }
  // All threads must finish before runs is read.
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE((cases[i].far ? "far: " : "") + cases[i].faults);
    EXPECT_FALSE(runs[i].done.timed_out);
    // The message says which deadline ended it; the bound only catches one
    // started again and again, with room for a starved machine to start six
    // clients and twelve servers side by side.
    EXPECT_LT(runs[i].took, 5 * cases[i].deadline);
    expect_failure(runs[i].done, cases[i].message);
  }
}

TEST(CliServerInfo, AgentsWithHookHints) {
  StandInServer server;
  auto desk = server.control("orvane-gui-desk", "desk");
  ASSERT_TRUE(desk);
  // Each pane gets its own tab below. gone is killed, so only three of the four agents stay live.
  const std::uint64_t silent = start_shell(server), reporting = start_shell(server), gone = start_shell(server);
  auto ws = expect_reply<ReplyOk::WorkspaceTree>(*desk, {ControlRequest::WorkspaceCreate{"agents", std::nullopt}});
  const machine::WorkspaceId id = ws.value->id;
  // Creates a tab in the agents workspace whose only pane carries the given agent and status, with
  // the other two AgentFacts fields empty.
  auto place = [&](std::uint64_t pane, core::cli_agent::CLIAgent agent,
                   std::optional<core::cli_agent::AgentStatus> status) {
    machine::PaneSeed s = seed(pane);
    s.agent = machine::AgentFacts{agent, std::nullopt, std::nullopt, status};
    (void)expect_reply<ReplyOk::TabTree>(*desk, {ControlRequest::TabCreate{id, std::nullopt, s, std::nullopt}});
  };
  using core::cli_agent::CLIAgent;
  // Copilot runs without reporting; Claude reports; Aider has no hooks; a
  // Codex pane that has ended needs no hint.
  place(silent, CLIAgent::Copilot, std::nullopt);
  place(reporting, CLIAgent::Claude, core::cli_agent::AgentStatus::Working);
  place(gone, CLIAgent::Codex, std::nullopt);
  // The kill must finish before listing, so ends_soon waits for the pane to drop out of the live
  // list.
  ASSERT_TRUE(server.client().kill(gone));
  ASSERT_TRUE(ends_soon(server, gone));
  // Aider's shell is started only after gone has ended.
  const std::uint64_t aider = start_shell(server);
  place(aider, CLIAgent::Aider, std::nullopt);

  // No hooks are installed under an empty home.
  testing::TempDir home;
  // HOME points at an empty temporary directory and XDG_CONFIG_HOME is unset, so the Copilot hooks
  // are found not installed.
  testing::Launch launch;
  launch.env["HOME"] = home.path().string();
  launch.env["XDG_CONFIG_HOME"] = std::nullopt;
  launch.env["orvane_APP"] = "/bin/true";
  // Only the reporting Claude pane gets a row. The Copilot hint follows the table, and Aider and
  // the ended Codex add nothing.
  const std::string table =
      "PANE  AGENT   STATUS   MESSAGE\n"
      "%" +
      std::to_string(reporting) + "    claude  working  -\n";
  const std::string hint =
      "Copilot CLI is running, but its orvane agent-status hooks are not installed. Open Settings → Agents to install "
      "the hooks, then start a new Copilot CLI session.\n";
  expect_ok(server.orvane({"agents"}, launch), table + hint);
  // JSON carries the same hint as a diagnostics entry with kind, agent, hooks_state and action.
  // Only its two ends are checked, because the state in between varies.
  auto json = server.orvane({"agents", "--json"}, launch);
  EXPECT_EQ(json.exit_code, 0) << json.stderr_text;
  EXPECT_TRUE(json.stdout_text.starts_with(R"({"agents":[{"pane_id":)" + std::to_string(reporting) +
                                           R"(,"agent":"Claude","state":{"status":"working",)"))
      << json.stdout_text;
  EXPECT_TRUE(json.stdout_text.ends_with(
      R"(}}],"diagnostics":[{"kind":"agent_status_hooks_unavailable","agent":"copilot","hooks_state":"not_installed","action":"install"}]})"
      "\n"))
      << json.stdout_text;
  expect_ok(server.orvane({"agents", "-q"}, launch), "");

  // Without anyone reporting, the hint stands under its own line.
  (void)expect_reply<ReplyOk::Panes>(*desk, {ControlRequest::PaneClose{id, reporting}});
  // With the Claude tab's pane closed, no agent reports, so a fixed line replaces the table and
  // the hint still follows it.
  expect_ok(server.orvane({"agents"}, launch), "no agents reporting status\n" + hint);

  // Through a link the hooks are another machine's: no hints.
  StandInServer near;
  near.write_config_file("links", "u@far:22 " + server.config_dir().string() + "\n");
  // Through a link, hint checks are skipped, and the far listing prints "no agents running".
  expect_ok(near.orvane({"-m", "far", "agents"}, launch), "no agents running\n");
  expect_ok(near.orvane({"-m", "far", "agents", "--json"}, launch), "{\"agents\":[]}\n");
}

TEST(CliMachines, LinksAndRoutesThroughThem) {
  StandInServer near, far;
  const std::string far_dir = far.config_dir().string();
  // Each line of near's links file is a machine key followed by further fields. Only u@far:22
  // names a real server's config directory.
  near.write_config_file("links", "u@far:22 " + far_dir +
                                      "\n"
                                      "u@down:22 - ssh down\n"
                                      "j@jump:22|u@deep:22 - ssh\n"
                                      "u@odd:99999 - ssh\n"
                                      "u@twin:22 - ssh\n"
                                      "v@twin:2222 - ssh\n"
                                      "u@box:22 - wsl\n");
  // local comes first, then the links in file order. u@down:22 shows as not connected.
  expect_ok(near.orvane({"machine", "ls"}),
            "MACHINE              KIND   CONNECTED\n"
            "local                local  yes\n"
            "u@far:22             ssh    yes\n"
            "u@down:22            ssh    no\n"
            "j@jump:22|u@deep:22  ssh    yes\n"
            "u@odd:99999          ssh    yes\n"
            "u@twin:22            ssh    yes\n"
            "v@twin:2222          ssh    yes\n"
            "u@box:22             wsl    yes\n");
  auto json = near.orvane({"machine", "ls", "--json"});
  EXPECT_EQ(json.exit_code, 0) << json.stderr_text;
  EXPECT_TRUE(
      json.stdout_text.starts_with(R"({"machines":[{"key":"u@far:22","kind":"ssh","connected":true,"rx_bytes":)"))
      << json.stdout_text;
  // The JSON list has only the links and leaves out the local machine.
  EXPECT_EQ(json.stdout_text.find("\"local\""), std::string::npos);
  // far has no links file, so its JSON list is empty while its table still shows local.
  expect_ok(far.orvane({"machine", "ls", "--json"}), "{\"machines\":[]}\n");
  expect_ok(far.orvane({"machine", "ls"}), "MACHINE  KIND   CONNECTED\nlocal    local  yes\n");

  // Work done with -m lands on the far server only.
  auto created = near.orvane({"-m", "far", "ws", "new", "remote"});
  ASSERT_EQ(created.exit_code, 0) << created.stderr_text;
  // The plain `ws new` output begins with the 36-character id.
  const std::string id = created.stdout_text.substr(0, 36);
  auto far_ls = far.orvane({"ls", "--json"});
  EXPECT_NE(far_ls.stdout_text.find(id), std::string::npos) << far_ls.stdout_text;
  expect_ok(near.orvane({"ls", "--json"}), "{\"workspaces\":[]}\n");
  // The full key "u@far:22" routes to the same server as the short "far".
  expect_ok(near.orvane({"-m", "u@far:22", "ls", "--json"}), far_ls.stdout_text);
  auto status = near.orvane({"-m", "far", "status", "--json"});
  EXPECT_TRUE(status.stdout_text.starts_with("{\"pid\":" + std::to_string(far.pid()) + ",")) << status.stdout_text;

  // Panes removed over the link are hung up over it too.
  auto desk = far.control("orvane-gui-desk", "desk");
  ASSERT_TRUE(desk);
  // A shell on far is placed in the remote workspace, so removing the workspace over the link must
  // hang it up on far.
  const std::uint64_t pane = start_shell(far);
  (void)expect_reply<ReplyOk::TabTree>(*desk,
                                       {ControlRequest::TabCreate{ws_id(id), std::nullopt, seed(pane), std::nullopt}});
  expect_ok(near.orvane({"-m", "far", "ws", "rm", "remote"}), "");
  EXPECT_TRUE(ends_soon(far, pane));

  // The link counts what it carried.
  auto traffic = near.orvane({"machine", "ls", "--json"});
  // Both byte counters must be non-zero after the traffic above.
  EXPECT_TRUE(std::regex_search(
      traffic.stdout_text,
      std::regex(R"(\{"key":"u@far:22","kind":"ssh","connected":true,"rx_bytes":[1-9][0-9]*,"tx_bytes":[1-9][0-9]*\})")))
      << traffic.stdout_text;

  // The known machines are listed in links-file order, joined by ", ".
  const std::string known = "u@far:22, u@down:22, j@jump:22|u@deep:22, u@odd:99999, u@twin:22, v@twin:2222, u@box:22";
  struct Refusal {
    std::string machine, message;
  };
  // "u@far" and "far:22" match no key, while "far" alone did, so partial keys do not match. "twin"
  // matches two keys. Port 99999 is above 65535 and makes the key unrecognized.
  for (const Refusal& r : std::vector<Refusal>{
           {"nowhere", "no machine 'nowhere' — known machines: " + known},
           {"u@far", "no machine 'u@far' — known machines: " + known},
           {"far:22", "no machine 'far:22' — known machines: " + known},
           {"twin", "'twin' names 2 machines — use the full key: u@twin:22, v@twin:2222"},
           {"down",
            "the link to machine 'u@down:22' is down — the CLI will not dial a fresh connection of its own (that would "
            "guess at auth instead of using the profile's credentials); reconnect the link from the GUI or its SSH "
            "profile, then retry"},
           {"jump",
            "machine 'j@jump:22|u@deep:22' is reached through a jump/proxy chain, which the CLI cannot rebuild from "
            "the "
            "link key yet — use the GUI for this machine"},
           {"odd", "unrecognized machine key 'u@odd:99999'"},
           {"box", "machine 'u@box:22' is a wsl link — the CLI can only route over ssh links yet"},
       }) {
    SCOPED_TRACE(r.machine);
    expect_failure(near.orvane({"-m", r.machine, "ls"}), r.message);
  }
  // A server with no links file refuses -m and points to `orvane machine ls`.
  StandInServer lonely;
  expect_failure(lonely.orvane({"-m", "far", "status"}),
                 "the local server holds no machine links — connect one from the GUI first (`orvane machine ls` shows "
                 "them)");
}

}  // namespace
}  // namespace orvane_core::e2e
