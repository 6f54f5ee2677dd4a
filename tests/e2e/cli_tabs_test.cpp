// The tab, pane and procs commands of the built `orvane` against the
// stand-in server, on a layout built the same way for every test.

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "orvane_core/base/record.h"
#include "orvane_core/daemon/control_request.h"
#include "standin_server.h"
#include "support/eventually.h"

namespace orvane_core::e2e {
namespace {

using namespace std::chrono_literals;
using daemon::protocol::ShellSpec;
using daemon::protocol::WinSize;

// Fixed workspace ids, given to workspace_create by build_layout so expected output can name them.
// Where a workspace has no name, or in the `--all` listing, the text tables show only the first
// eight hex digits, e.g. "11111111" for ALPHA and "99999999" for BARE.
const std::string ALPHA = "11111111-2222-4333-8444-555555555555";
const std::string BARE = "99999999-8888-4777-8666-555555555555";
// Fixed tab ids passed to tab_create, so JSON replies and `tab close <id>` can be checked against
// them.
const std::string TAB1 = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string TAB2 = "aaaaaaaa-0000-4000-8000-000000000002";
const std::string TAB3 = "bbbbbbbb-0000-4000-8000-000000000001";

// A pane that no client holds, as an interrupted run leaves it: started for
// `owner` (or for nobody) and left running.
std::uint64_t leave_pane(const StandInServer& server, std::optional<std::string> owner,
                         std::vector<std::string> args = {"-c", "sleep 600"}) {
  // Every pane starts in "/", which is why the CWD column reads "/" throughout. `owner` is passed
  // for both of the last two arguments.
  auto session = server.client().spawn(std::filesystem::path("/"), WinSize{120, 30, 8, 16},
                                       ShellSpec{"/bin/sh", std::move(args), false}, owner, owner);
  EXPECT_TRUE(session) << session.error().to_string();
  // On a failed spawn the failure is recorded and 0 is returned, so the caller goes on rather than
  // stopping.
  if (!session) return 0;
  std::uint64_t id = session->pane_id();
  // Detaching lets the session object go away while the pane keeps running with no client holding
  // it.
  EXPECT_TRUE(std::move(*session).detach());
  return id;
}

// A launch whose only setting is one environment variable. Tests use it to set orvane_WS or
// orvane_PANE, which commands fall back on when no workspace or pane is named.
testing::Launch with_env(const std::string& name, const std::string& value) {
  testing::Launch launch;
  launch.env[name] = value;
  return launch;
}

// Hang-ups are not answered: waits until the server no longer lists the panes.
void wait_gone(const StandInServer& server, std::vector<std::uint64_t> panes) {
  // A failed List counts as "not gone yet", so the poll keeps going until eventually gives up and
  // returns false.
  const bool gone = testing::eventually([&] {
    auto listed = server.client().list();
    EXPECT_TRUE(listed) << listed.error().to_string();
    return listed && std::none_of(listed->begin(), listed->end(), [&](const auto& info) {
             return std::find(panes.begin(), panes.end(), info.pane_id) != panes.end();
           });
  });
  if (!gone) ADD_FAILURE() << "the panes were not hung up";
}

// An ASSERT failing here returns only from ask. build_layout itself goes on to its next request,
// and the fixture's ASSERT_NO_FATAL_FAILURE is what stops the test.
void ask(client::control::ControlClient& control, const std::string& request) {
  auto parsed = daemon::control::request_from_json(request);
  ASSERT_TRUE(parsed) << parsed.error().to_string();
  auto answered = control.control().call_full(*parsed);
  ASSERT_TRUE(answered) << request << ": " << answered.error().to_string();
}

// alpha holds @1 (%1 split with %2) and @2 (%3); the unnamed workspace holds
// @3 (%4); %5 belongs to no tab but was started for the unnamed workspace.
void build_layout(const StandInServer& server) {
  auto control = server.control();
  ASSERT_TRUE(control) << control.error().to_string();
  ask(*control, R"({"workspace_create":{"name":"alpha","workspace":")" + ALPHA + R"("}})");
  ask(*control, R"({"workspace_create":{"name":null,"workspace":")" + BARE + R"("}})");
  // Panes are started in order: three for ALPHA, then one for BARE, then one more for BARE at 612.
  // The layout below refers to them as panes 1 to 5, so it relies on the server numbering them
  // from 1 in spawn order. The fifth is never put in a tab, which makes it the orphan.
  for (int i = 0; i < 4; ++i) leave_pane(server, i < 3 ? ALPHA : BARE);
  leave_pane(server, BARE);
  // Creates a tab with the given fixed id that holds the given existing pane. "at":null leaves the
  // placement to the server.
  auto tab = [&](const std::string& ws, const std::string& id, int pane) {
    ask(*control, R"({"tab_create":{"workspace":")" + ws + R"(","at":null,"pane":{"pane":)" + std::to_string(pane) +
                      R"(,"cwd":"/"},"tab":")" + id + R"("}})");
  };
  tab(ALPHA, TAB1, 1);
  // Splits pane 1 with pane 2 as the new half. This is why @1 of alpha shows 2 panes in `tab ls`.
  ask(*control, R"({"pane_split":{"workspace":")" + ALPHA +
                    R"(","pane":1,"axis":"horizontal","ratio":0.5,"new":{"pane":2,"cwd":"/"},"first":false}})");
  tab(ALPHA, TAB2, 3);
  tab(BARE, TAB3, 4);
  // Only TAB1 gets a name. The other tabs are labelled from their pane's cwd, shown as "/" in the
  // listings.
  ask(*control, R"({"tab_rename":{"workspace":")" + ALPHA + R"(","tab":")" + TAB1 + R"(","name":"build"}})");
}

struct Layout : ::testing::Test {
  // If the layout cannot be built, SetUp fails, so no test runs against a half-built layout.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(build_layout(server)); }

  // The command's standard output, which must end with status 0.
  std::string ok(std::vector<std::string> args, testing::Launch launch = {}) {
    auto done = server.orvane(args, std::move(launch));
    EXPECT_EQ(done.exit_code, 0) << done.stderr_text;
    EXPECT_EQ(done.stderr_text, "");
    return done.stdout_text;
  }
  // With --quiet nothing is printed, and the command still does its work.
  void quietly(std::vector<std::string> args) {
    args.push_back("--quiet");
    auto done = server.orvane(args);
    EXPECT_EQ(done.exit_code, 0) << done.stderr_text;
    EXPECT_EQ(done.stdout_text, "");
  }

  StandInServer server;
};

TEST_F(Layout, TabLsTextJsonQuiet) {
  EXPECT_EQ(ok({"tab", "ls", "alpha"}),
            "TAB  NAME   GROUP  PANES\n"
            "@1   build  -      2\n"
            "@2   /      -      1\n");
  // With no workspace named, orvane_WS picks BARE.
  EXPECT_EQ(ok({"tab", "ls", "--json"}, with_env("orvane_WS", BARE)),
            R"({"workspace":")" + BARE + R"(","tabs":[{"ordinal":3,"id":")" + TAB3 +
                R"(","name":null,"label":"/","agent":null,"group":null,"panes":[4]}]})"
                "\n");
  quietly({"tab", "ls", "alpha"});
}

TEST_F(Layout, TabNewRenameMoveClose) {
  // A fresh shell in a new tab: its pane id, then what ls shows of it.
  EXPECT_EQ(ok({"tab", "new", "alpha", "--cwd", "/tmp"}), "%6\n");
  EXPECT_EQ(ok({"tab", "ls", "alpha"}),
            "TAB  NAME   GROUP  PANES\n"
            "@1   build  -      2\n"
            "@2   /      -      1\n"
            "@3   tmp    -      1\n");
  std::string json = ok({"tab", "new", BARE, "--json"});
  EXPECT_TRUE(json.starts_with(R"({"tab":")")) << json;
  // The next spawn is pane 7, now in BARE.
  EXPECT_TRUE(json.ends_with(R"(","pane":7})"
                             "\n"))
      << json;
  // Quiet still creates the tab: alpha becomes build, /, tmp, usr, and usr holds pane 8.
  quietly({"tab", "new", "alpha", "--cwd", "/usr"});

  // Worked trace of the next steps. Rename @2 (TAB2) to "logs". Move it to 0, giving logs, build,
  // tmp, usr. Rename @1, which is now TAB2, to "first". Move it to 5, past the four tabs, which
  // puts it last: build, tmp, usr, first. That is the table checked below.
  EXPECT_EQ(ok({"tab", "rename", "@2", "logs", "--json"}), R"({"tab":")" + TAB2 +
                                                               R"(","name":"logs"})"
                                                               "\n");
  EXPECT_EQ(ok({"tab", "move", "@2", "0", "--json"}), R"({"tab":")" + TAB2 +
                                                          R"(","to":0})"
                                                          "\n");
  EXPECT_EQ(ok({"tab", "rename", "@1", "first"}), "");
  quietly({"tab", "move", "@1", "5"});
  EXPECT_EQ(ok({"tab", "ls", "alpha"}),
            "TAB  NAME   GROUP  PANES\n"
            "@1   build  -      2\n"
            "@2   tmp    -      1\n"
            "@3   usr    -      1\n"
            "@4   first  -      1\n");

  // Closing a tab hangs up its panes.
  EXPECT_EQ(ok({"tab", "close", TAB1, "--json"}), R"({"closed":")" + TAB1 +
                                                      R"("})"
                                                      "\n");
  // After TAB1 closes, @1 is the tmp tab (pane 6). Then "1" is the usr tab (pane 8). This leaves
  // panes 1, 2, 6 and 8 hung up and pane 3 kept.
  EXPECT_EQ(ok({"tab", "close", "@1"}), "");
  quietly({"tab", "close", "1"});
  wait_gone(server, {1, 2, 6, 8});
  auto all = ok({"pane", "ls", "--all", "--json"});
  // The trailing comma keeps e.g. "pane":1 from matching a longer id such as "pane":10.
  for (const char* gone : {"\"pane\":1,", "\"pane\":2,", "\"pane\":6,", "\"pane\":8,"}) {
    EXPECT_EQ(all.find(gone), std::string::npos) << gone << " in " << all;
  }
  EXPECT_NE(all.find("\"pane\":3,"), std::string::npos) << all;

  // Alpha has only one tab left, so @9 names none.
  auto bad = server.orvane({"tab", "close", "@9"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_TRUE(bad.stderr_text.starts_with("orvane: ")) << bad.stderr_text;
}

TEST_F(Layout, TabNewAroundAnOrphan) {
  // %3 is in alpha's @2, so it is refused. The message names ALPHA by its first eight digits.
  auto held = server.orvane({"tab", "new", "--pane", "%3"});
  EXPECT_EQ(held.exit_code, 1);
  EXPECT_EQ(held.stderr_text,
            "orvane: %3 is already in a tab of workspace 11111111 — `orvane pane split` adds to that tab, and `orvane "
            "tab new --pane` is for panes no tab holds\n");
  // Without a workspace it goes back to the one it was started for.
  EXPECT_EQ(ok({"tab", "new", "--pane", "%5"}), "%5\n");
  // %5 joined BARE, the workspace it was started for, as its second tab @4.
  EXPECT_EQ(ok({"pane", "ls", BARE}),
            "PANE  WS        TAB  CWD  LIVE\n"
            "%4    99999999  @3   /    yes\n"
            "%5    99999999  @4   /    yes\n");
  // Even with --quiet, an unknown pane is reported on stderr with status 1.
  auto gone = server.orvane({"tab", "new", "--pane", "%42", "--quiet"});
  EXPECT_EQ(gone.exit_code, 1);
  EXPECT_EQ(gone.stderr_text,
            "orvane: no pane %42 is running on this machine — `orvane pane ls --all` lists every pane the server "
            "holds\n");
}

// Without --all, only panes held by a tab are listed, across all workspaces, so orphan %5 is
// absent. Named workspaces show their name; the unnamed one shows its id prefix.
TEST_F(Layout, PaneLsTextJsonQuiet) {
  EXPECT_EQ(ok({"pane", "ls"}),
            "PANE  WS        TAB  CWD  LIVE\n"
            "%1    alpha     @1   /    yes\n"
            "%2    alpha     @1   /    yes\n"
            "%3    alpha     @2   /    yes\n"
            "%4    99999999  @3   /    yes\n");
  EXPECT_EQ(ok({"pane", "ls", "alpha", "--json"}), R"({"panes":[{"pane":1,"workspace":")" + ALPHA + R"(","tab":")" +
                                                       TAB1 +
                                                       R"(","cwd":"/","live":true},)"
                                                       R"({"pane":2,"workspace":")" +
                                                       ALPHA + R"(","tab":")" + TAB1 +
                                                       R"(","cwd":"/","live":true},)"
                                                       R"({"pane":3,"workspace":")" +
                                                       ALPHA + R"(","tab":")" + TAB2 +
                                                       R"(","cwd":"/","live":true}]})"
                                                       "\n");
  quietly({"pane", "ls"});
}

TEST_F(Layout, PaneLsAllShowsOrphans) {
  // %6 was started for no workspace and %7 for alpha; neither is in a tab.
  leave_pane(server, std::nullopt);
  leave_pane(server, ALPHA, {"-c", "exit 0"});
  // The short-lived one has ended once the server says so.
  EXPECT_TRUE(testing::eventually([&] {
    return ok({"pane", "ls", "--all"}).find("%7    -         11111111  /    no") != std::string::npos;
  }));
  // Three orphans: %5, %6 and %7. In this text, OWNER shows "-" for panes in a tab even though the
  // JSON below gives pane 1's owner as ALPHA.
  EXPECT_EQ(ok({"pane", "ls", "--all"}),
            "PANE  WS        OWNER     CWD  LIVE\n"
            "%1    11111111  -         /    yes\n"
            "%2    11111111  -         /    yes\n"
            "%3    11111111  -         /    yes\n"
            "%4    99999999  -         /    yes\n"
            "%5    -         99999999  /    yes\n"
            "%6    -         -         /    yes\n"
            "%7    -         11111111  /    no\n"
            "\n"
            "3 pane(s) held by no workspace — `orvane tab new --pane %<id>` puts one back in a tab, `orvane pane close "
            "%<id>` stops one, `orvane pane close --orphans` stops all of them\n");
  std::string json = ok({"pane", "ls", "--all", "--json"});
  EXPECT_NE(json.find(R"({"pane":1,"workspace":")" + ALPHA + R"(","orphan":false,"owner":")" + ALPHA +
                      R"(","title":"sh","cwd":"/","live":true})"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"({"pane":6,"workspace":null,"orphan":true,"owner":null,"title":"sh","cwd":"/","live":true})"),
            std::string::npos)
      << json;
  EXPECT_TRUE(json.ends_with(R"(],"orphans":3})"
                             "\n"))
      << json;
  quietly({"pane", "ls", "--all"});
}

TEST_F(Layout, PaneClose) {
  // Started for no workspace, this pane becomes %6, so the orphans are %5 and %6.
  leave_pane(server, std::nullopt);
  // The held pane through the layout, the orphans by hanging them up.
  EXPECT_EQ(ok({"pane", "close", "%2"}), "");
  wait_gone(server, {2});
  // Only the journal written after this point is inspected, which leaves out the requests of the
  // close of %2.
  std::size_t before = server.journal().size();
  EXPECT_EQ(ok({"pane", "close", "--orphans"}), "closed 2 panes: %5 %6\n");
  // The orphans, then the live ids once, then one hang-up each (the server
  // may take the two hang-ups in either order, and a hang-up of the command
  // before may still come in).
  std::string sent;
  std::vector<std::string> pane_requests;
  testing::eventually([&] {  // hang-ups are not answered
    sent = server.journal().substr(before);
    pane_requests.clear();
    // Splits the new journal text into lines. A last line without '\n' ends at the text's end.
    for (std::size_t at = 0; at < sent.size();) {
      std::size_t end = sent.find('\n', at);
      std::string line = sent.substr(at, end - at);
      if (line == "List" || line == "Kill { pane_id: 5 }" || line == "Kill { pane_id: 6 }") {
        pane_requests.push_back(line);
      }
      at = end == std::string::npos ? sent.size() : end + 1;
    }
    // Waits for at least four matching lines. The ASSERT below then demands exactly four, so any
    // extra List or Kill of these panes fails.
    return pane_requests.size() >= 4;
  });
  ASSERT_EQ(pane_requests.size(), 4u) << sent;
  EXPECT_EQ(pane_requests[0], "List");
  EXPECT_EQ(pane_requests[1], "List");
  // The two hang-ups may arrive in either order, so they are sorted before comparison.
  std::sort(pane_requests.begin() + 2, pane_requests.end());
  EXPECT_EQ(pane_requests[2], "Kill { pane_id: 5 }");
  EXPECT_EQ(pane_requests[3], "Kill { pane_id: 6 }");
  wait_gone(server, {5, 6});
  // Once %5 and %6 are gone, no orphans remain, and both the JSON and text forms report an empty
  // result.
  EXPECT_EQ(ok({"pane", "close", "--orphans", "--json"}), R"({"closed":[]})"
                                                          "\n");
  EXPECT_EQ(ok({"pane", "close", "--orphans"}), "no orphan panes\n");
  quietly({"pane", "close", "%4"});
  // With no pane named, orvane_PANE picks %3.
  EXPECT_EQ(ok({"pane", "close", "--json"}, with_env("orvane_PANE", "%3")), R"({"closed":[3]})"
                                                                            "\n");
  wait_gone(server, {3, 4});
  // Column widths follow the content. With every OWNER "-", the column is as wide as its header
  // ("OWNER" plus two spaces), not the eight of an id prefix as earlier.
  EXPECT_EQ(ok({"pane", "ls", "--all"}), "PANE  WS        OWNER  CWD  LIVE\n%1    11111111  -      /    yes\n");

  // One that cannot be closed: status 1 and the summary, even when quiet.
  auto quiet = server.orvane({"pane", "close", "%1", "%99", "--quiet"});
  EXPECT_EQ(quiet.exit_code, 1);
  EXPECT_EQ(quiet.stdout_text, "");
  EXPECT_EQ(quiet.stderr_text, "orvane: closed 1 pane(s); 1 could not be closed — %99: no such pane\n");
  // %1 is gone now too.
  wait_gone(server, {1});
  // %1 is now gone, so both ids fail. JSON lists the failures on stdout, and the same summary goes
  // to stderr.
  auto json = server.orvane({"pane", "close", "%1", "%99", "--json"});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.stdout_text, R"({"closed":[],"failed":["%1: no such pane","%99: no such pane"]})"
                              "\n");
  EXPECT_EQ(json.stderr_text,
            "orvane: closed 0 pane(s); 2 could not be closed — %1: no such pane; %99: no such pane\n");
}

TEST(CliProcs, TreeAndListeningPort) {
  StandInServer server;
  // A shell whose child listens on a port and says which.
  std::uint64_t pane =
      leave_pane(server, std::nullopt,
                 {"-c",
                  "python3 -c \"import socket,time; s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(); "
                  "open('" +
                      (server.config_dir() / "port").string() +
                      "','w').write(str(s.getsockname()[1])); "
                      "time.sleep(600)\"; exit 0"});
  std::string port;
  // Polls until the port file exists and is non-empty.
  testing::eventually([&] {
    if (std::filesystem::exists(server.config_dir() / "port")) port = testing::read_file(server.config_dir() / "port");
    return !port.empty();
  });
  ASSERT_FALSE(port.empty()) << "the listener did not start";
  const std::string target = "%" + std::to_string(pane);

  auto json = server.orvane({"procs", target, "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.stderr_text;
  // The JSON reply is parsed as a PaneProcs record, so the check covers the fields' types, not
  // only their text.
  auto record = base::json::from_text<daemon::protocol::PaneProcs>(json.stdout_text);
  ASSERT_TRUE(record) << record.error().to_string() << "\n" << json.stdout_text;
  // Exactly the shell and its python3 child, the child at depth 1.
  ASSERT_EQ(record->procs.size(), 2u) << json.stdout_text;
  EXPECT_EQ(record->procs[0].name, "sh");
  EXPECT_EQ(record->procs[1].name, "python3");
  EXPECT_EQ(record->procs[1].depth, 1);
  ASSERT_EQ(record->ports.size(), 1u) << json.stdout_text;
  EXPECT_EQ(std::to_string(record->ports[0].port), port);
  EXPECT_EQ(record->ports[0].addr, "127.0.0.1");
  EXPECT_NE(json.stdout_text.find(R"("memory_bytes":)"), std::string::npos);

  const std::string sh = std::to_string(record->procs[0].pid);
  const std::string py = std::to_string(record->procs[1].pid);
  // Appends spaces to reach `width`. It expects text no longer than width.
  auto pad = [](std::string text, std::size_t width) { return text + std::string(width - text.size(), ' '); };
  const std::size_t pid_width = std::max(sh.size(), py.size());
  std::string fg0 = record->procs[0].foreground ? "*" : "";
  std::string fg1 = record->procs[1].foreground ? "*" : "";
  auto row = [&](const std::string& pid, const std::string& name, const std::string& fg) {
    // The pid is padded to the wider of the two pids. When a foreground marker is present, the
    // name is padded to 9 so the FG column lines up. "  python3" is already 9 characters: the
    // indent shows depth 1.
    std::string line = pad(pid, pid_width) + "  " + (fg.empty() ? name : pad(name, 9) + "  " + fg);
    return line + "\n";
  };
  // The port table's PID column is at least as wide as its "PID" header, and PORT at least as wide
  // as "PORT".
  const std::size_t port_pid_width = std::max<std::size_t>(3, py.size());
  std::string expected = pad("PID", pid_width) + "  NAME       FG\n" + row(sh, "sh", fg0) + row(py, "  python3", fg1) +
                         "\n" + pad("PORT", std::max<std::size_t>(4, port.size())) + "  " + pad("PID", port_pid_width) +
                         "  NAME\n" + pad(port, std::max<std::size_t>(4, port.size())) + "  " +
                         pad(py, port_pid_width) + "  python3\n";
  auto text = server.orvane({"procs", target});
  EXPECT_EQ(text.exit_code, 0) << text.stderr_text;
  EXPECT_EQ(text.stdout_text, expected);

  // orvane_PANE picks the pane when none is named. Quiet prints nothing on success.
  auto quiet = server.orvane({"procs", "--quiet"}, with_env("orvane_PANE", target));
  EXPECT_EQ(quiet.exit_code, 0) << quiet.stderr_text;
  EXPECT_EQ(quiet.stdout_text, "");

  // No pane 77 was started, so the command fails with the shorter "no pane" message.
  auto unknown = server.orvane({"procs", "%77"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.stderr_text, "orvane: no pane 77\n");
}

// A server that takes a request and never answers: each command gives up
// with status 1 within its receive deadline (10 s control, 15 s pane).
TEST(CliTabsStalled, EndWithAnErrorWithinTheBound) {
  // control_stall never answers machine_get. pane_stall gets its layout before its faults are
  // written, then stays silent on List and QueryProcs.
  StandInServer control_stall;
  control_stall.write_config_file("standin-faults", "machine_get never\n");
  StandInServer pane_stall;
  ASSERT_NO_FATAL_FAILURE(build_layout(pane_stall));
  pane_stall.write_config_file("standin-faults", "List silent\nQueryProcs silent\n");

  struct Case {
    const StandInServer* server;
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {&control_stall, {"tab", "ls", "x"}, "timed out after 10s"},
      {&control_stall, {"pane", "close", "%1"}, "timed out after 10s"},
      {&pane_stall, {"pane", "ls", "--all"}, "asking the server for its running panes: no answer to List within"},
      {&pane_stall, {"pane", "close", "--orphans"}, "asking the server for its running panes: no answer to List within"},
      {&pane_stall, {"tab", "new", "--pane", "%5"}, "asking the server for its running panes: no answer to List within"},
      {&pane_stall, {"procs", "%1"}, "no answer to QueryProcs within"},
  };
  // Timed from before the first launch, so the bound at the end covers all six runs together.
  auto started = std::chrono::steady_clock::now();
  std::vector<std::future<testing::Finished>> running;
  for (const Case& c : cases) {
    // All cases run at once, each with a 90 s runner limit. timed_out would mean the runner had to
    // end a command that did not end itself.
    running.push_back(std::async(std::launch::async, [&c] { return c.server->orvane(c.args, {}, 90s); }));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Every case has at least two arguments, so args[1] exists.
    SCOPED_TRACE(cases[i].args.front() + " " + cases[i].args[1]);
    testing::Finished done = running[i].get();
    EXPECT_FALSE(done.timed_out);
    EXPECT_EQ(done.exit_code, 1);
    EXPECT_TRUE(done.stderr_text.starts_with("orvane: ")) << done.stderr_text;
    EXPECT_NE(done.stderr_text.find(cases[i].error), std::string::npos) << done.stderr_text;
  }
  // Each command's message names the deadline that ended it; the bound, far
  // above the longest, leaves a starved machine room to start six clients.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

}  // namespace
}  // namespace orvane_core::e2e
