// Each command through the built program against a scripted control server:
// what it sends, and its text, JSON and quiet output byte for byte.

#include <algorithm>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "orvane_core/daemon/transport/pane_socket.h"
#include "support/control_peer.h"
#include "support/process.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using namespace orvane_core::testing::control_peer;
using orvane_core::testing::Finished;
using orvane_core::testing::Launch;
using orvane_core::testing::ScriptedListener;
using orvane_core::testing::TempDir;
using orvane_core::testing::write_bytes;

// The full id. Listing tables print only its first eight characters, and commands that name
// "alpha" send this id once they resolve the name.
const std::string ALPHA_ID = "11111111-2222-4333-8444-555555555555";
// Workspace "alpha": tab "build" splits panes 1 and 2 horizontally at 0.3, an unnamed second tab
// holds pane 3, and the attachment's hostname fills the ATTACHED column.
const std::string ALPHA =
    R"({"id":"11111111-2222-4333-8444-555555555555","name":"alpha","last_active":7,"folder":"/src/alpha","tabs":[)"
    R"({"id":"aaaaaaaa-0000-4000-8000-000000000001","name":"build","sidebar_group":null,"root":{"Split":{"axis":"horizontal","ratio":0.3,"a":{"Leaf":{"pane":1}},"b":{"Leaf":{"pane":2}}}}},)"
    R"({"id":"aaaaaaaa-0000-4000-8000-000000000002","name":null,"sidebar_group":null,"root":{"Leaf":{"pane":3}}}],)"
    R"("active_tab":"aaaaaaaa-0000-4000-8000-000000000001","attachment":{"hostname":"desk","since":5}})";
// A workspace with no name, no tabs and no attachment; listings print its null fields as "-".
const std::string BARE =
    R"({"id":"99999999-8888-4777-8666-555555555555","name":null,"last_active":0,"tabs":[],"active_tab":null})";
// The machine_get reply holds both workspaces plus three panes. Pane 3 has no cwd, so the tree
// prints no path after it.
const std::string MACHINE =
    R"({"ok":{"machine_tree":{"workspaces":[)" + ALPHA + "," + BARE +
    R"(],"panes":[{"id":1,"cwd":"/src/alpha","title":"","live":true},)"
    R"({"id":2,"cwd":"/src/alpha/web","title":"","live":true},{"id":3,"title":"","live":true}]}}})";
// A machine_get reply with nothing in it, for the empty-listing output.
const std::string EMPTY_MACHINE = R"({"ok":{"machine_tree":{"workspaces":[],"panes":[]}}})";

// The request's tag: "machine_get" for both "machine_get" and
// {"machine_get":{...}}.
std::string tag_of(const std::string& json) {
  // For a bare string the tag lies between the first two quotes; for an object it is the first
  // key. Example: for {"machine_get":{...}} start is 2 and the next quote sits at 13, giving the
  // 11 characters "machine_get".
  std::size_t start = json.find('"') + 1;
  return json.substr(start, json.find('"', start) - start);
}

// The listener thread reads replies and appends to requests while the launched program runs.
// requests keeps arrival order, and each case compares it exactly.
struct Server {
  std::map<std::string, std::string> replies;  // by request tag
  std::vector<std::string> requests;           // JSON texts as received
};

// The control socket and config directory both live in the per-run temporary directory, so runs
// never share a server or settings.
Launch launch_in(const TempDir& dir, const std::vector<std::string>& args) {
  Launch launch;
  launch.argv = {ORVANE_CLI_EXE};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env["orvane_CONTROL_SOCK"] = (dir / "control.sock").string();
  launch.env["orvane_CONFIG_DIR"] = dir.path().string();
  // Clearing orvane_PANE and orvane_WS keeps the program from inheriting a pane or workspace from
  // the environment running the tests, which the "not inside a orvane shell" cases rely on.
  launch.env["orvane_PANE"] = std::nullopt;
  launch.env["orvane_WS"] = std::nullopt;
  return launch;
}

// A command that must not reach any server finds none.
Finished run_against(Server& server, const std::vector<std::string>& args, bool connects) {
  TempDir dir;
  // Without a listener nothing is bound at control.sock, so a command that wrongly connects fails
  // instead of printing its expected output.
  if (!connects) return orvane_core::testing::run(launch_in(dir, args), std::chrono::seconds(30));
  std::mutex lock;
  // Each connection gets the hello. After that, every frame is recorded and answered by its tag,
  // until a read returns kind -1.
  ScriptedListener listener(dir / "control.sock", [&](int fd) {
    accept_hello(fd);
    for (PeerFrame f = read_peer_frame(fd); f.kind != -1; f = read_peer_frame(fd)) {
      std::string json = f.json();
      // The guard serializes appends to requests across listener callbacks.
      std::lock_guard guard(lock);
      server.requests.push_back(json);
      auto found = server.replies.find(tag_of(json));
      // An unplanned request gets an "unscripted" error reply rather than no reply. The command
      // then ends promptly, and the extra request shows up in the comparison.
      write_bytes(fd, reply_frame(f.req_id(), found != server.replies.end()
                                                  ? found->second
                                                  : R"({"err":{"kind":"other","msg":"unscripted"}})"));
    }
  });
  Finished done = orvane_core::testing::run(launch_in(dir, args), std::chrono::seconds(30));
  // Joining before returning makes every received request visible to check's comparison.
  listener.join();
  return done;
}

// One command run: its arguments, the replies by tag, the exact stdout, the requests expected in
// order, the exit status and stderr. An empty requests list also means the command must not
// connect at all.
struct Case {
  std::vector<std::string> args;
  std::map<std::string, std::string> replies;
  std::string out;
  std::vector<std::string> requests;
  int status = 0;
  std::string err = "";
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string line;
    // The joined argument line labels each failure.
    for (const auto& a : c.args) line += a + " ";
    Server server{c.replies, {}};
    // A case that expects no requests runs with no listener.
    Finished done = run_against(server, c.args, !c.requests.empty());
    EXPECT_EQ(done.exit_code, c.status) << line << done.stderr_text;
    EXPECT_EQ(done.stdout_text, c.out) << line;
    EXPECT_EQ(done.stderr_text, c.err) << line;
    EXPECT_EQ(server.requests, c.requests) << line;
  }
}

// ls and ws ls print the same table from one machine_get, and -q sends the request but prints
// nothing. A reply of the wrong kind exits 1 and names it. tree first resolves a name or id prefix
// through machine_get, then asks workspace_tree by full id.
TEST(WorkspaceCommands, ListAndTree) {
  const std::map<std::string, std::string> layout{{"machine_get", MACHINE},
                                                  {"workspace_tree", R"({"ok":{"workspace_tree":)" + ALPHA + "}}"}};
  // Each column is padded to its widest cell plus two spaces, and null fields print as "-".
  const std::string table =
      "WORKSPACE  NAME   TABS  PANES  ATTACHED\n"
      "11111111   alpha  2     3      desk\n"
      "99999999   -      0     0      -\n";
  const std::string listed =
      R"({"workspaces":[{"id":"11111111-2222-4333-8444-555555555555","name":"alpha","tabs":2,"panes":3,"attached":"desk"},)"
      R"({"id":"99999999-8888-4777-8666-555555555555","name":null,"tabs":0,"panes":0,"attached":null}]})"
      "\n";
  // Both tree cases send the full id, whether the user typed the name or the "1111" prefix.
  const std::string tree_request = R"({"workspace_tree":{"workspace":"11111111-2222-4333-8444-555555555555"}})";
  // In the tree, tabs are numbered @1, @2 in the snapshot's order. A split prints its axis letter
  // and ratio as a percent (0.3 as 30%), and panes print their cwd when they have one. A bare ws
  // tree still sends machine_get before failing on the missing target.
  check({
      {{"ls"}, layout, table, {R"("machine_get")"}},
      {{"ws", "ls"}, layout, table, {R"("machine_get")"}},
      {{"ls", "--json"}, layout, listed, {R"("machine_get")"}},
      {{"ls", "-q"}, layout, "", {R"("machine_get")"}},
      {{"ls"},
       {{"machine_get", EMPTY_MACHINE}},
       "no workspaces — `orvane new <path>` starts one\n",
       {R"("machine_get")"}},
      {{"ls", "--json"}, {{"machine_get", EMPTY_MACHINE}}, "{\"workspaces\":[]}\n", {R"("machine_get")"}},
      {{"ls"},
       {{"machine_get", R"({"ok":"unit"})"}},
       "",
       {R"("machine_get")"},
       1,
       "orvane: the server answered MachineGet with Unit\n"},
      {{"ws", "tree", "alpha"},
       layout,
       "alpha (11111111)\n"
       "  @1  build\n"
       "    h 30%\n"
       "      %1  /src/alpha\n"
       "      %2  /src/alpha/web\n"
       "  @2\n"
       "    %3\n",
       {R"("machine_get")", tree_request}},
      {{"ws", "tree", "1111", "--json"}, layout, "{" + ALPHA.substr(1) + "\n", {R"("machine_get")", tree_request}},
      // A tab newer than the layout snapshot has no number yet.
      {{"ws", "tree", "alpha"},
       {{"machine_get", MACHINE},
        {"workspace_tree",
         R"({"ok":{"workspace_tree":{"id":"11111111-2222-4333-8444-555555555555","name":null,"tabs":[)"
         R"({"id":"aaaaaaaa-0000-4000-8000-000000000002","name":null,"root":{"Leaf":{"pane":3}}},)"
         R"({"id":"aaaaaaaa-0000-4000-8000-000000000009","name":"fresh","root":{"Leaf":{"pane":9}}}]}}})"}},
       "- (11111111)\n"
       "  @2\n"
       "    %3\n"
       "  @0  fresh\n"
       "    %9\n",
       {R"("machine_get")", tree_request}},
      {{"ws", "tree"},
       layout,
       "",
       {R"("machine_get")"},
       1,
       "orvane: not inside a orvane shell — pass an explicit %pane/@tab/workspace\n"},
  });
}

// Changes that name an existing workspace send machine_get first to resolve it. ws new needs no
// lookup, and ws stop fails before connecting.
TEST(WorkspaceCommands, Changes) {
  // The reply shapes per request. remove lists no panes here, so nothing is hung up.
  std::map<std::string, std::string> replies{
      {"machine_get", MACHINE},
      {"workspace_create", R"({"ok":{"workspace_tree":)" + BARE + "}}"},
      {"workspace_rename", R"({"ok":"unit"})"},
      {"workspace_remove", R"({"ok":{"panes":[]}})"},
      {"workspace_attach", R"({"ok":{"attached":{"took_over_from":"laptop"}}})"},
      {"workspace_detach", R"({"ok":{"bool":true}})"},
  };
  const std::string get = R"("machine_get")";
  // Renaming to "" sends an empty string, not null. A plain rename prints nothing while --json
  // echoes the id and new name, attach reports the host it took over from, and an unknown name
  // fails after the lookup.
  check({
      {{"ws", "new"},
       replies,
       "99999999-8888-4777-8666-555555555555\n",
       {R"({"workspace_create":{"name":null,"workspace":null}})"}},
      {{"ws", "new", "x", "--json"},
       replies,
       "{\"id\":\"99999999-8888-4777-8666-555555555555\",\"name\":null}\n",
       {R"({"workspace_create":{"name":"x","workspace":null}})"}},
      {{"ws", "rename", "alpha", ""},
       replies,
       "",
       {get, R"({"workspace_rename":{"workspace":")" + ALPHA_ID + R"(","name":""}})"}},
      {{"ws", "rename", "alpha", "b", "--json"},
       replies,
       "{\"id\":\"" + ALPHA_ID + "\",\"name\":\"b\"}\n",
       {get, R"({"workspace_rename":{"workspace":")" + ALPHA_ID + R"(","name":"b"}})"}},
      {{"ws", "rm", "alpha", "--json"},
       replies,
       "{\"removed\":\"" + ALPHA_ID + "\"}\n",
       {get, R"({"workspace_remove":{"workspace":")" + ALPHA_ID + R"("}})"}},
      {{"ws", "attach", ALPHA_ID},
       replies,
       "took over from laptop\n",
       {get, R"({"workspace_attach":{"id":")" + ALPHA_ID + R"("}})"}},
      {{"ws", "attach", "alpha", "--json"},
       replies,
       "{\"attached\":\"" + ALPHA_ID + "\",\"took_over_from\":\"laptop\"}\n",
       {get, R"({"workspace_attach":{"id":")" + ALPHA_ID + R"("}})"}},
      {{"ws", "detach", "alpha", "--json"},
       replies,
       "{\"detached\":\"" + ALPHA_ID + "\"}\n",
       {get, R"({"workspace_detach":{"id":")" + ALPHA_ID + R"("}})"}},
      {{"ws", "rm", "beta"}, replies, "", {get}, 1, "orvane: no workspace named 'beta' — `orvane ls` lists them\n"},
      {{"ws", "stop", "alpha"},
       replies,
       "",
       {},
       1,
       "orvane: `orvane ws stop` is not implemented yet — the control dialect has no workspace-stop request; it "
       "arrives with the multi-subscriber slice\n"},
  });
}

// The panes the removal names are hung up one by one, each on a pane
// connection of its own.
TEST(WorkspaceCommands, RemovingHangsUpTheRemovedPanes) {
  // The temporary directory holds both sockets, so the pane-socket path is derived from it with
  // socket_path_for.
  TempDir dir;
  std::vector<std::string> kills;
  // Each accepted pane connection's whole input is recorded; the test expects one per removed
  // pane.
  ScriptedListener panes(
      orvane_core::daemon::transport::imp_unix::socket_path_for(dir.path()),
      [&](int fd) { kills.push_back(orvane_core::testing::read_to_end(fd)); }, 2);
  // The control side answers machine_get, checks that the removal is sent by full id, and replies
  // that panes 3 and 17 went with the workspace.
  ScriptedListener control(dir / "control.sock", [](int fd) {
    accept_hello(fd);
    PeerFrame get = read_peer_frame(fd);
    write_bytes(fd, reply_frame(get.req_id(), MACHINE));
    PeerFrame remove = read_peer_frame(fd);
    EXPECT_EQ(remove.json(), R"({"workspace_remove":{"workspace":"11111111-2222-4333-8444-555555555555"}})");
    write_bytes(fd, reply_frame(remove.req_id(), R"({"ok":{"panes":[3,17]}})"));
    // Reading to the end keeps the connection open until the program closes its side.
    orvane_core::testing::read_to_end(fd);
  });
  Finished done = orvane_core::testing::run(launch_in(dir, {"ws", "rm", "alpha"}), std::chrono::seconds(30));
  control.join();
  panes.join();
  EXPECT_EQ(done.exit_code, 0) << done.stderr_text;
  EXPECT_EQ(done.stdout_text, "");
  // One frame per pane, in the order the reply listed them, each carrying the pane number as text.
  EXPECT_EQ(kills, (std::vector<std::string>{frame(6, "3"), frame(6, "17")}));
}

TEST(ServerInfo, StatusAndMachines) {
  std::map<std::string, std::string> replies{
      {"status",
       R"x({"ok":{"status":{"pid":4242,"uptime_secs":75,"panes":3,"control_version":9,"protocol_version":6,"build":"0.0.2 (abc)","socket":"/run/o/control.sock"}}})x"},
      {"routes",
       R"({"ok":{"routes":[{"key":"ann@db:22","kind":"ssh","connected":true,"rx_bytes":18446744073709551615,"tx_bytes":2},)"
       R"({"key":"w","kind":"wsl","connected":false,"rx_bytes":0,"tx_bytes":0}]}})"},
  };
  // The status table pads its labels to one width, prints uptime in seconds with an "s", and puts
  // both versions on one dialect line.
  const std::string status_text =
      "SERVER\n"
      "pid      4242\n"
      "uptime   75s\n"
      "panes    3\n"
      "dialect  control v9, protocol v6\n"
      "build    0.0.2 (abc)\n"
      "socket   /run/o/control.sock\n";
  // machine ls puts a local row ahead of the routes. The largest 64-bit rx_bytes passes through
  // JSON unchanged, and an empty routes list gives an empty machines array with no local entry.
  // machine connect fails before connecting.
  check({
      {{"status"}, replies, status_text, {R"("status")"}},
      {{"server", "status"}, replies, status_text, {R"("status")"}},
      {{"status", "--json"},
       replies,
       R"x({"pid":4242,"uptime_secs":75,"panes":3,"control_version":9,"protocol_version":6,"build":"0.0.2 (abc)","socket":"/run/o/control.sock"})x"
       "\n",
       {R"("status")"}},
      {{"machine", "ls"},
       replies,
       "MACHINE    KIND   CONNECTED\n"
       "local      local  yes\n"
       "ann@db:22  ssh    yes\n"
       "w          wsl    no\n",
       {R"("routes")"}},
      {{"machine", "ls", "--json"},
       replies,
       R"({"machines":[{"key":"ann@db:22","kind":"ssh","connected":true,"rx_bytes":18446744073709551615,"tx_bytes":2},)"
       R"({"key":"w","kind":"wsl","connected":false,"rx_bytes":0,"tx_bytes":0}]})"
       "\n",
       {R"("routes")"}},
      {{"machine", "ls", "--json"}, {{"routes", R"({"ok":{"routes":[]}})"}}, "{\"machines\":[]}\n", {R"("routes")"}},
      {{"machine", "connect", "prof"},
       replies,
       "",
       {},
       1,
       "orvane: managing machine links from the CLI is not implemented yet — use the GUI's connection manager for "
       "now\n"},
  });
}

TEST(ServerInfo, NoLocalServer) {
  TempDir dir;
  // With no listener the connect fails with the OS error, and -q hides none of the message.
  Finished done = orvane_core::testing::run(launch_in(dir, {"status", "-q"}));
  EXPECT_EQ(done.exit_code, 1);
  EXPECT_EQ(done.stdout_text, "");
  EXPECT_EQ(done.stderr_text,
            "orvane: could not reach the orvane server on this machine — `orvane server start` brings one up: No such "
            "file or directory (os error 2)\n");
}

TEST(ServerInfo, AServerThatStopsAnsweringEndsTheCommand) {
  TempDir dir;
  ScriptedListener listener(dir / "control.sock", [](int fd) {
    accept_hello(fd);
    // The server reads the one request and never answers it.
    read_peer_frame(fd);
    orvane_core::testing::read_to_end(fd);
  });
  Finished done = orvane_core::testing::run(launch_in(dir, {"status"}), std::chrono::seconds(30));
  listener.join();
  EXPECT_EQ(done.exit_code, 1);
  // The command gives up after 5 s and names the request by id, 1 for the first request on the
  // connection.
  EXPECT_EQ(done.stderr_text, "orvane: control request 1 timed out after 5s\n");
}

// With -m the local server is asked for its links on a connection of its
// own; the command's requests then go through the chosen link.
TEST(ServerInfo, AnotherMachineIsReachedThroughItsLink) {
  TempDir dir;
  // The control socket here only answers routes. The program's status request must arrive over the
  // link connection below.
  ScriptedListener links(dir / "control.sock", [](int fd) {
    accept_hello(fd);
    PeerFrame routes = read_peer_frame(fd);
    EXPECT_EQ(routes.json(), R"("routes")");
    write_bytes(
        fd,
        reply_frame(
            routes.req_id(),
            R"({"ok":{"routes":[{"key":"ann@db:2222","kind":"ssh","connected":true,"rx_bytes":0,"tx_bytes":0}]}})"));
    orvane_core::testing::read_to_end(fd);
  });
  std::string header;
  std::string status_request;
  // The link connection starts with a route header and gets an ok acknowledgement. Only then do
  // the control hello and the status request run on that same connection.
  ScriptedListener link(orvane_core::daemon::transport::imp_unix::socket_path_for(dir.path()), [&](int fd) {
    PeerFrame route = read_peer_frame(fd);
    header = route.payload;
    write_bytes(fd, frame(51, R"({"ok":true})"));
    accept_hello(fd);
    PeerFrame status = read_peer_frame(fd);
    status_request = status.json();
    write_bytes(
        fd,
        reply_frame(
            status.req_id(),
            R"({"ok":{"status":{"pid":7,"uptime_secs":1,"panes":0,"control_version":9,"protocol_version":6,"build":"far","socket":"/s"}}})"));
    orvane_core::testing::read_to_end(fd);
  });
  // -m db picks the route whose key has host db.
  Finished done = orvane_core::testing::run(launch_in(dir, {"-m", "db", "status", "--json"}), std::chrono::seconds(30));
  links.join();
  link.join();
  EXPECT_EQ(done.exit_code, 0) << done.stderr_text;
  EXPECT_EQ(
      done.stdout_text,
      R"({"pid":7,"uptime_secs":1,"panes":0,"control_version":9,"protocol_version":6,"build":"far","socket":"/s"})"
      "\n");
  EXPECT_EQ(status_request, R"("status")");
  // The header names the ssh target split from the route key, port 2222 included, with auth mode
  // auto.
  EXPECT_NE(header.find(R"({"target":{"ssh":{"host":"db","port":2222,"user":"ann","auth_mode":"auto",)"),
            std::string::npos)
      << header;
  // It also asks to forward the control channel.
  EXPECT_NE(header.find(R"("channel":"control","action":"forward"})"), std::string::npos) << header;
}

// Pushed events, one line each, until the server goes away.
const std::string SECRET_PANE =
    R"({"layout":{"workspace":"w1","delta":{"pane_facts":{"pane":{"id":5,"cwd":null,"title":"t","osc_title":null,)"
    R"("ssh_spec":{"host":"h","port":22,"user":"u","auth_mode":"password","password":"hunter2","key_passphrases":{"/k":"s3cret"},)"
    R"("jump":{"host":"j","port":22,"user":"v","auth_mode":"auto","password":null}},"agent":null,"shell":null,"live":true}}}}})";

// The listener sends the hello, then each push as an event frame, and returns. The command's exit
// status then shows how it treats the stream closing.
Finished events_from(const std::vector<std::string>& pushes, const std::vector<std::string>& args) {
  TempDir dir;
  ScriptedListener listener(dir / "control.sock", [&](int fd) {
    accept_hello(fd);
    for (const auto& push : pushes) write_bytes(fd, event_frame(push));
  });
  Finished done = orvane_core::testing::run(launch_in(dir, args), std::chrono::seconds(30));
  listener.join();
  return done;
}

TEST(Events, OneLinePerEventUntilTheServerGoes) {
  const std::vector<std::string> pushes{
      R"({"pane_exited":{"pane_id":3,"code":-2}})",
      R"({"pane_exited":{"pane_id":4,"code":null}})",
      R"({"agent_status":{"pane_id":5,"json":{"b":1,"a":[true]}}})",
      R"({"preempted":{"workspace":"w1","by":"laptop"}})",
      R"("layout_resync")",
      R"({"watch_overflow":{"id":9}})",
      SECRET_PANE,
  };
  // Quiet does not silence what the command writes as it runs.
  Finished text = events_from(pushes, {"events", "-q"});
  // Exit status 0 means the stream ending is a normal end, not a failure.
  EXPECT_EQ(text.exit_code, 0) << text.stderr_text;
  // A null exit code drops the "with code" part, agent status JSON keeps its key order, and kinds
  // without a text form fall back to a debug rendering.
  const std::string lines =
      "pane %3 exited with code -2\n"
      "pane %4 exited\n"
      "pane %5 agent status: {\"b\":1,\"a\":[true]}\n"
      "workspace w1 taken over by laptop\n"
      "layout resync\n"
      "WatchOverflow { id: 9 }\n"
      "workspace w1 layout: PaneFacts { pane: PaneRecord { id: 5, cwd: None, title: \"t\", osc_title: None, ssh_spec: "
      "Some(NativeSshSpec { host: \"h\", port: 22, user: \"u\", auth_mode: Password, ";
  // Only a prefix is compared; the debug rendering of the layout event continues past the auth
  // mode.
  EXPECT_EQ(text.stdout_text.substr(0, lines.size()), lines);
  // The pane's password never reaches the text output.
  EXPECT_EQ(text.stdout_text.find("hunter2"), std::string::npos);

  Finished json = events_from(pushes, {"events", "--json"});
  EXPECT_EQ(json.exit_code, 0) << json.stderr_text;
  std::string expected;
  // The first six events print exactly as pushed, one per line.
  for (std::size_t i = 0; i + 1 < pushes.size(); ++i) expected += pushes[i] + "\n";
  // The layout event is rebuilt. Missing fields get defaults, and the password and passphrases
  // print as "<redacted>", while the jump host's null password stays null.
  expected +=
      R"({"layout":{"workspace":"w1","delta":{"pane_facts":{"pane":{"id":5,"cwd":null,"title":"t","osc_title":null,)"
      R"("ssh_spec":{"host":"h","port":22,"user":"u","auth_mode":"password","identity_files":[],"agent_forward":false,)"
      R"("password":"<redacted>","key_passphrases":{"/k":"<redacted>"},"proxy":"none","jump":{"host":"j","port":22,)"
      R"("user":"v","auth_mode":"auto","identity_files":[],"agent_forward":false,"password":null,"key_passphrases":null,)";
  EXPECT_EQ(json.stdout_text.substr(0, expected.size()), expected);
  EXPECT_EQ(json.stdout_text.find("hunter2"), std::string::npos);
  EXPECT_EQ(json.stdout_text.find("s3cret"), std::string::npos);
  // Seven newlines for seven events: one line each, and nothing else on stdout.
  EXPECT_EQ(std::count(json.stdout_text.begin(), json.stdout_text.end(), '\n'), 7);
}

}  // namespace
}  // namespace orvane
