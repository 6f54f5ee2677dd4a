// The tab and pane verbs against a fixed layout: what they ask the server,
// and their text and JSON byte for byte.

#include <gtest/gtest.h>

#include "commands/fake_backend.h"
#include "commands/forms.h"
#include "commands/panes.h"
#include "commands/tabs.h"
#include "orvane_core/base/record.h"

namespace orvane::commands {
namespace {

using orvane::testing::both_forms;
using orvane::testing::FakeBackend;
using orvane::testing::json_text;
using orvane::testing::reply;
namespace json = orvane_core::base::json;
using orvane_core::daemon::protocol::PaneInfo;

// Workspace ids from MACHINE: ALPHA is "alpha", BARE is unnamed and holds @3, and EMPTY has no
// tabs.
const std::string ALPHA = "11111111-2222-4333-8444-555555555555";
const std::string BARE = "99999999-8888-4777-8666-555555555555";
const std::string EMPTY = "77777777-8888-4777-8666-555555555555";
// alpha: @1 "build" (group a/b/repo, panes 1 and 2), @2 unnamed (pane 3);
// an unnamed workspace with @3 (pane 4, no record); one without tabs.
const std::string MACHINE =
    R"({"ok":{"machine_tree":{"workspaces":[)"
    R"({"id":"11111111-2222-4333-8444-555555555555","name":"alpha","last_active":7,"tabs":[)"
    R"({"id":"aaaaaaaa-0000-4000-8000-000000000001","name":"build","sidebar_group":"a/b/repo","root":{"Split":{"axis":"horizontal","ratio":0.5,"a":{"Leaf":{"pane":1}},"b":{"Leaf":{"pane":2}}}}},)"
    R"({"id":"aaaaaaaa-0000-4000-8000-000000000002","name":null,"sidebar_group":null,"root":{"Leaf":{"pane":3}}}],"active_tab":null},)"
    R"({"id":"99999999-8888-4777-8666-555555555555","name":null,"last_active":0,"tabs":[)"
    R"({"id":"bbbbbbbb-0000-4000-8000-000000000001","name":null,"sidebar_group":null,"root":{"Leaf":{"pane":4}}}],"active_tab":null},)"
    R"({"id":"77777777-8888-4777-8666-555555555555","name":"empty","last_active":0,"tabs":[],"active_tab":null}],)"
    R"("panes":[{"id":1,"cwd":"/src/alpha","title":"","live":true,"agent":{"agent":"Claude"}},)"
    R"({"id":2,"cwd":"/src/alpha/web","title":"","live":false},{"id":3,"title":"","live":true}]}}})";

// Parses a pane list literal and unwraps it, so a bad literal fails the test at once.
std::vector<PaneInfo> panes_of(std::string_view text) { return json::from_text<std::vector<PaneInfo>>(text).value(); }

// Each test gets a fresh backend primed with MACHINE, so the kills and requests recorded by one
// test never leak into another.
FakeBackend with_layout() {
  FakeBackend backend;
  backend.replies["MachineGet"] = reply(MACHINE);
  return backend;
}

// GROUP shows the last segment of sidebar_group in text ("repo") and the whole path in JSON. An
// unnamed tab's label is "-". The tab's agent, "Claude Code", comes from pane 1, and its panes are
// listed in tree order, a then b.
TEST(TabLs, TableAndJsonOfOneWorkspace) {
  FakeBackend backend = with_layout();
  auto listed = both_forms([&](Shown shown) { return tab_ls(std::string("alpha"), {}, backend, shown); });
  ASSERT_TRUE(listed) << listed.error().to_string();
  EXPECT_EQ(listed->text,
            "TAB  NAME   GROUP  PANES\n"
            "@1   build  repo   2\n"
            "@2   -      -      1\n");
  EXPECT_EQ(
      listed->json_text,
      R"({"workspace":"11111111-2222-4333-8444-555555555555","tabs":[)"
      R"({"ordinal":1,"id":"aaaaaaaa-0000-4000-8000-000000000001","name":"build","label":"build","agent":"Claude Code","group":"a/b/repo","panes":[1,2]},)"
      R"({"ordinal":2,"id":"aaaaaaaa-0000-4000-8000-000000000002","name":null,"label":"-","agent":null,"group":null,"panes":[3]}]})");

  // The calling shell's workspace, and one without tabs.
  address::Context shell{std::nullopt, EMPTY, std::nullopt};
  // The shell's orvane_WS picks the workspace. With no tabs, only the header prints, sized to the
  // headings.
  auto empty = both_forms([&](Shown shown) { return tab_ls(std::nullopt, shell, backend, shown); });
  ASSERT_TRUE(empty) << empty.error().to_string();
  EXPECT_EQ(empty->text, "TAB  NAME  GROUP  PANES\n");
  EXPECT_EQ(empty->json_text, R"({"workspace":"77777777-8888-4777-8666-555555555555","tabs":[]})");

  // With no argument and no workspace in the shell context, there is nothing to list.
  auto outside = tab_ls(std::nullopt, {}, backend, Shown::Text);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().to_string(), "not inside a orvane shell — pass an explicit %pane/@tab/workspace");
}

// Each row keeps its own label when titles are cut short, in both forms.
TEST(TabLs, EveryCutTitleIsItsRowsOwn) {
  // Two 45-character titles, each longer than the 40-column label limit.
  const std::string a(45, 'a');
  const std::string b(45, 'b');
  FakeBackend backend;
  backend.replies["MachineGet"] =
      reply(R"({"ok":{"machine_tree":{"workspaces":[{"id":")" + ALPHA +
            R"(","tabs":[)"
            R"({"id":"aaaaaaaa-0000-4000-8000-000000000001","root":{"Leaf":{"pane":1}}},)"
            R"({"id":"aaaaaaaa-0000-4000-8000-000000000002","root":{"Leaf":{"pane":2}}}]}],)"
            R"("panes":[{"id":1,"osc_title":")" +
            a + R"("},{"id":2,"osc_title":")" + b + R"("}]}}})");
  auto listed = both_forms([&](Shown shown) { return tab_ls(ALPHA, {}, backend, shown); });
  ASSERT_TRUE(listed) << listed.error().to_string();
  // A label is cut to 39 characters plus an ellipsis, 40 columns, so NAME is padded to 42 ("NAME"
  // plus 38 spaces). Each row keeps its own pane's osc_title, and JSON carries the same cut
  // labels.
  const std::string cut_a = std::string(39, 'a') + "…";
  const std::string cut_b = std::string(39, 'b') + "…";
  EXPECT_EQ(listed->text, "TAB  NAME" + std::string(38, ' ') + "GROUP  PANES\n@1   " + cut_a + "  -      1\n@2   " +
                              cut_b + "  -      1\n");
  EXPECT_NE(listed->json_text.find(R"("label":")" + cut_a + R"(","agent")"), std::string::npos) << listed->json_text;
  EXPECT_NE(listed->json_text.find(R"("label":")" + cut_b + R"(","agent")"), std::string::npos) << listed->json_text;
}

// Without --pane, tab_new starts a shell (next_shell makes it 7) in the resolved workspace with
// the given cwd, then sends TabCreate around that pane. The requests are only MachineGet and
// TabCreate; the shell start is recorded in shells.
TEST(TabNew, AroundAFreshShell) {
  FakeBackend backend = with_layout();
  backend.next_shell = 7;
  backend.replies["TabCreate"] = reply(
      R"({"ok":{"tab_tree":{"id":"cccccccc-0000-4000-8000-000000000001","name":null,"root":{"Leaf":{"pane":7}}}}})");
  auto created = tab_new(std::string("alpha"), std::string("/work"), std::nullopt, {}, backend);
  ASSERT_TRUE(created) << created.error().to_string();
  EXPECT_EQ(created->text, "%7");
  EXPECT_EQ(json_text(created->json), R"({"tab":"cccccccc-0000-4000-8000-000000000001","pane":7})");
  EXPECT_EQ(backend.shells, std::vector<std::string>{ALPHA + " /work"});
  ASSERT_EQ(backend.requests.size(), 2u);
  EXPECT_NE(backend.requests[1].find("TabCreate"), std::string::npos);
  EXPECT_NE(backend.requests[1].find("pane: 7"), std::string::npos) << backend.requests[1];
  EXPECT_NE(backend.requests[1].find("cwd: Some(\"/work\")"), std::string::npos) << backend.requests[1];

  // Any other reply is refused, and the shell is left running.
  backend.replies["TabCreate"] = reply(R"({"ok":"unit"})");
  // The wrong reply is an error, and the shell already started is not hung up.
  auto wrong = tab_new(std::string("alpha"), std::nullopt, std::nullopt, {}, backend);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().to_string(), "the server answered TabCreate with Unit");
  EXPECT_TRUE(backend.killed.empty());
}

// With --pane no shell is started. The workspace is --ws, else the pane's owner; the cwd is --cwd,
// else the pane's own, and an empty cwd is sent as None. An owner missing from the layout, a pane
// already in a tab, a pane not in the list and a non-pane address are each refused. A bare "8" is
// taken as pane 8.
TEST(TabNew, RehomesAPaneNoTabHolds) {
  const std::string LIST =
      R"([{"pane_id":3,"cwd":"/x","title":"sh","alive":true,"owner":"11111111-2222-4333-8444-555555555555"},)"
      R"({"pane_id":8,"cwd":"/srv/run","title":"make","alive":false,"owner":"99999999-8888-4777-8666-555555555555"},)"
      R"({"pane_id":9,"cwd":"","title":"sh","alive":true,"owner":"00000000-0000-4000-8000-000000000000"}])";
  struct Case {
    const char* name;
    std::optional<std::string> ws;
    std::optional<std::string> cwd;
    std::string pane;
    std::string outcome;  // the TabCreate request's workspace and cwd, or the error
  };
  const Case cases[] = {
      {"owner's workspace and the pane's cwd", std::nullopt, std::nullopt, "%8", BARE + " Some(\"/srv/run\")"},
      {"--cwd wins", std::nullopt, std::string("/else"), "8", BARE + " Some(\"/else\")"},
      {"the named workspace wins", std::string("alpha"), std::nullopt, "%9", ALPHA + " None"},
      {"owner gone", std::nullopt, std::nullopt, "%9",
       "%9 does not name a workspace that still exists — say which one to re-home it into: `orvane tab new "
       "<workspace> --pane %9`"},
      {"already held", std::nullopt, std::nullopt, "%3",
       "%3 is already in a tab of workspace 11111111 — `orvane pane split` adds to that tab, and `orvane tab new "
       "--pane` is for panes no tab holds"},
      {"not running", std::nullopt, std::nullopt, "%12",
       "no pane %12 is running on this machine — `orvane pane ls --all` lists every pane the server holds"},
      {"not a pane address", std::nullopt, std::nullopt, "@1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend backend = with_layout();
    backend.pane_list = panes_of(LIST);
    backend.replies["TabCreate"] = reply(
        R"({"ok":{"tab_tree":{"id":"cccccccc-0000-4000-8000-000000000001","name":null,"root":{"Leaf":{"pane":8}}}}})");
    auto created = tab_new(c.ws, c.cwd, c.pane, {}, backend);
    EXPECT_TRUE(backend.shells.empty());
    if (c.outcome.starts_with(BARE) || c.outcome.starts_with(ALPHA)) {
      ASSERT_TRUE(created) << created.error().to_string();
      EXPECT_EQ(created->text, c.pane.starts_with("%") ? c.pane : "%" + c.pane);
      ASSERT_EQ(backend.requests.size(), 2u);
      const std::string& sent = backend.requests[1];
      // A success outcome is a 36-character workspace id, a space, then the cwd as the request
      // renders it; substr(37) skips the space.
      auto ws = c.outcome.substr(0, 36);
      EXPECT_NE(sent.find(ws), std::string::npos) << sent;
      EXPECT_NE(sent.find("cwd: " + c.outcome.substr(37)), std::string::npos) << sent;
      continue;
    }
    ASSERT_FALSE(created);
    if (!c.outcome.empty()) {
      EXPECT_EQ(created.error().to_string(), c.outcome);
    }
    // Every refusal sends nothing after the MachineGet request.
    EXPECT_EQ(backend.requests.size(), 1u) << "only the layout was asked for";
  }
}

TEST(TabNew, PaneListFailureEndsIt) {
  FakeBackend backend = with_layout();
  // pane_list is unset, so asking for running panes fails, and the rehoming stops with that error.
  auto created = tab_new(std::nullopt, std::nullopt, std::string("%8"), {}, backend);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().to_string(), "asking the server for its running panes: Connection refused (os error 111)");
}

// Tab addresses resolve through the layout: "@1" and the bare "3" are machine-wide ordinals (3 is
// BARE's only tab), and the full id is taken as is. tab_close then hangs up the panes the reply
// names.
TEST(TabVerbs, CloseRenameMoveSendTheResolvedIds) {
  FakeBackend backend = with_layout();
  backend.replies["TabClose"] = reply(R"({"ok":{"panes":[1,2]}})");
  backend.replies["TabRename"] = reply(R"({"ok":"unit"})");
  backend.replies["TabMove"] = reply(R"({"ok":{"panes":[]}})");  // any reply will do

  auto closed = tab_close("@1", backend);
  ASSERT_TRUE(closed) << closed.error().to_string();
  EXPECT_EQ(closed->text, "");
  EXPECT_EQ(json_text(closed->json), R"({"closed":"aaaaaaaa-0000-4000-8000-000000000001"})");
  EXPECT_EQ(backend.killed, (std::vector<std::uint64_t>{1, 2}));

  // An empty new name is sent as Some(""), not None, so it is kept as a name rather than read as
  // no name.
  auto renamed = tab_rename("3", "", backend);
  ASSERT_TRUE(renamed) << renamed.error().to_string();
  EXPECT_EQ(json_text(renamed->json), R"({"tab":"bbbbbbbb-0000-4000-8000-000000000001","name":""})");
  EXPECT_NE(backend.requests.back().find("name: Some(\"\")"), std::string::npos) << backend.requests.back();

  // The move target is passed through unchanged: 0 and 99 are both accepted without being checked
  // against the tab count.
  for (std::uint64_t index : {std::uint64_t{0}, std::uint64_t{99}}) {
    auto moved = tab_move("aaaaaaaa-0000-4000-8000-000000000002", index, backend);
    ASSERT_TRUE(moved) << moved.error().to_string();
    EXPECT_EQ(json_text(moved->json),
              R"({"tab":"aaaaaaaa-0000-4000-8000-000000000002","to":)" + std::to_string(index) + "}");
    EXPECT_NE(backend.requests.back().find("to: " + std::to_string(index)), std::string::npos);
  }

  backend.requests.clear();
  // "tab-one" is refused before any request, the layout included.
  EXPECT_FALSE(tab_close("tab-one", backend));
  EXPECT_TRUE(backend.requests.empty()) << "a bad address is refused before any request";

  // A failed hang-up turns the whole close into an error in the same form hang_up_removed_panes
  // uses, though the tab was already closed.
  backend.failing_kills = {2};
  auto half = tab_close("@1", backend);
  ASSERT_FALSE(half);
  EXPECT_EQ(half.error().to_string(),
            "failed to hang up 1 pane(s) removed by TabClose: %2: hanging up pane %2: Connection refused (os error "
            "111)");

  // Anything but the panes to hang up is refused, and nothing is hung up.
  backend.replies["TabClose"] = reply(R"({"ok":"unit"})");
  backend.killed.clear();
  auto unit = tab_close("@1", backend);
  ASSERT_FALSE(unit);
  EXPECT_EQ(unit.error().to_string(), "the server answered TabClose with Unit");
  EXPECT_TRUE(backend.killed.empty());
}

// pane_ls without all reads only the layout; no pane list is fetched. WS shows the name, or the
// id's first 8 characters when the workspace is unnamed. LIVE is yes or no from the pane's record,
// and "?" (null in JSON) when the pane has no record, as for pane 4.
TEST(PaneLs, TheLayoutsPanes) {
  FakeBackend backend = with_layout();
  auto all = both_forms([&](Shown shown) { return pane_ls(std::nullopt, false, backend, shown); });
  ASSERT_TRUE(all) << all.error().to_string();
  EXPECT_EQ(all->text,
            "PANE  WS        TAB  CWD             LIVE\n"
            "%1    alpha     @1   /src/alpha      yes\n"
            "%2    alpha     @1   /src/alpha/web  no\n"
            "%3    alpha     @2   -               yes\n"
            "%4    99999999  @3   -               ?\n");
  EXPECT_EQ(
      all->json_text,
      R"({"panes":[{"pane":1,"workspace":"11111111-2222-4333-8444-555555555555","tab":"aaaaaaaa-0000-4000-8000-000000000001","cwd":"/src/alpha","live":true},)"
      R"({"pane":2,"workspace":"11111111-2222-4333-8444-555555555555","tab":"aaaaaaaa-0000-4000-8000-000000000001","cwd":"/src/alpha/web","live":false},)"
      R"({"pane":3,"workspace":"11111111-2222-4333-8444-555555555555","tab":"aaaaaaaa-0000-4000-8000-000000000002","cwd":null,"live":true},)"
      R"({"pane":4,"workspace":"99999999-8888-4777-8666-555555555555","tab":"bbbbbbbb-0000-4000-8000-000000000001","cwd":null,"live":null}]})");
  EXPECT_EQ(backend.lists, 0u) << "no pane connection";

  // One workspace keeps the machine-wide tab numbers.
  auto one = pane_ls(std::string("9999"), false, backend, Shown::Text);
  ASSERT_TRUE(one) << one.error().to_string();
  EXPECT_EQ(one->text, "PANE  WS        TAB  CWD  LIVE\n%4    99999999  @3   -    ?\n");

  // A workspace without tabs prints "no panes", while an unknown name is an error.
  auto none = both_forms([&](Shown shown) { return pane_ls(std::string("empty"), false, backend, shown); });
  ASSERT_TRUE(none) << none.error().to_string();
  EXPECT_EQ(none->text, "no panes\n");
  EXPECT_EQ(none->json_text, R"({"panes":[]})");
  EXPECT_FALSE(pane_ls(std::string("nope"), false, backend, Shown::Text));
}

// With all set, the workspace argument is ignored and the server's running panes are listed. WS is
// the workspace whose tab holds the pane; OWNER shows only when it differs from WS, so pane 1
// shows "-". Panes no tab holds (8 and 9) are orphans, counted in JSON and followed by a hint
// line. Owners are cut to 8 characters in text and shown in full in JSON.
TEST(PaneLs, AllPanesWithOrphans) {
  FakeBackend backend = with_layout();
  backend.pane_list = panes_of(
      R"([{"pane_id":1,"cwd":"/src/alpha","title":"zsh","alive":true,"owner":"11111111-2222-4333-8444-555555555555"},)"
      R"({"pane_id":4,"cwd":"/x","title":"sh","alive":true,"owner":"11111111-2222-4333-8444-555555555555"},)"
      R"({"pane_id":8,"cwd":"/srv","title":"make","alive":false,"owner":"ÿÿÿÿÿÿÿÿÿÿ"},)"
      R"({"pane_id":9,"title":"sh","alive":true}])");
  auto listed = both_forms([&](Shown shown) { return pane_ls(std::string("ignored"), true, backend, shown); });
  ASSERT_TRUE(listed) << listed.error().to_string();
  EXPECT_EQ(listed->text,
            "PANE  WS        OWNER     CWD         LIVE\n"
            "%1    11111111  -         /src/alpha  yes\n"
            "%4    99999999  11111111  /x          yes\n"
            "%8    -         ÿÿÿÿÿÿÿÿ  /srv        no\n"
            "%9    -         -         -           yes\n"
            "\n"
            "2 pane(s) held by no workspace — `orvane tab new --pane %<id>` puts one back in a tab, `orvane pane close "
            "%<id>` stops one, `orvane pane close --orphans` stops all of them\n");
  EXPECT_EQ(
      listed->json_text,
      R"({"panes":[{"pane":1,"workspace":"11111111-2222-4333-8444-555555555555","orphan":false,"owner":"11111111-2222-4333-8444-555555555555","title":"zsh","cwd":"/src/alpha","live":true},)"
      R"({"pane":4,"workspace":"99999999-8888-4777-8666-555555555555","orphan":false,"owner":"11111111-2222-4333-8444-555555555555","title":"sh","cwd":"/x","live":true},)"
      R"({"pane":8,"workspace":null,"orphan":true,"owner":"ÿÿÿÿÿÿÿÿÿÿ","title":"make","cwd":"/srv","live":false},)"
      R"({"pane":9,"workspace":null,"orphan":true,"owner":null,"title":"sh","cwd":null,"live":true}],"orphans":2})");

  // With no orphans, the hint line and its blank line are left out.
  backend.pane_list = panes_of(R"([{"pane_id":1,"title":"zsh","alive":true}])");
  auto held = pane_ls_all(backend, Shown::Text);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->text, "PANE  WS        OWNER  CWD  LIVE\n%1    11111111  -      -    yes\n");

  // An empty list (emplace) is a success with no panes, unlike reset below, which makes the
  // listing itself fail.
  backend.pane_list.emplace();
  auto empty = both_forms([&](Shown shown) { return pane_ls_all(backend, shown); });
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text, "no panes\n");
  EXPECT_EQ(empty->json_text, R"({"panes":[],"orphans":0})");

  backend.pane_list.reset();
  auto down = pane_ls_all(backend, Shown::Text);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().to_string(), "asking the server for its running panes: Connection refused (os error 111)");
}

// A pane that a tab holds is closed through PaneClose, addressed to the workspace holding it (BARE
// for pane 4), and the panes in the reply are then hung up. No pane list is fetched, exit_status
// stays unset, and one pane gives no text.
TEST(PaneClose, HeldPanesThroughTheLayoutOthersByHangingUp) {
  FakeBackend backend = with_layout();
  backend.replies["PaneClose"] = reply(R"({"ok":{"panes":[4]}})");
  backend.pane_list = panes_of(R"([{"pane_id":8,"title":"sh","alive":true},{"pane_id":4,"title":"sh","alive":true}])");

  auto one = pane_close({"%4"}, false, {}, backend);
  ASSERT_TRUE(one) << one.error().to_string();
  EXPECT_FALSE(one->exit_status);
  EXPECT_EQ(one->report.text, "");
  EXPECT_EQ(json_text(one->report.json), R"({"closed":[4]})");
  ASSERT_EQ(backend.requests.size(), 2u);
  EXPECT_NE(backend.requests[1].find("PaneClose"), std::string::npos);
  EXPECT_NE(backend.requests[1].find(BARE), std::string::npos) << backend.requests[1];
  EXPECT_EQ(backend.killed, std::vector<std::uint64_t>{4});
  EXPECT_EQ(backend.lists, 0u);

  // An orphan is hung up directly; the live list is fetched once.
  backend.killed.clear();
  // Pane 8 appears in no tab, so it is hung up directly. The same pane given as "%8" and "8" is
  // not de-duplicated: it is killed twice and listed twice.
  auto two = pane_close({"%8", "8"}, false, {}, backend);
  ASSERT_TRUE(two) << two.error().to_string();
  EXPECT_EQ(two->report.text, "closed 2 panes: %8 %8\n");
  EXPECT_EQ(backend.killed, (std::vector<std::uint64_t>{8, 8}));
  EXPECT_EQ(backend.lists, 1u);

  // From the calling shell.
  address::Context shell{std::string("%8"), std::nullopt, std::nullopt};
  // With no targets, the shell's own pane is closed.
  EXPECT_TRUE(pane_close({}, false, shell, backend));
  auto outside = pane_close({}, false, {}, backend);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().to_string(), "not inside a orvane shell — pass an explicit %pane/@tab/workspace");
}

// %99 is neither in the layout nor in the live list, so it is recorded under "failed" while %1
// still closes. The command succeeds but ends with status 1.
TEST(PaneClose, FailuresAreGatheredAndEndWithStatusOne) {
  FakeBackend backend = with_layout();
  backend.replies["PaneClose"] = reply(R"({"ok":{"panes":[1]}})");
  backend.pane_list = panes_of(R"([])");
  auto mixed = pane_close({"%1", "%99"}, false, {}, backend);
  ASSERT_TRUE(mixed) << mixed.error().to_string();
  EXPECT_EQ(mixed->exit_status, 1);
  EXPECT_EQ(mixed->report.text, "");
  EXPECT_EQ(json_text(mixed->report.json), R"({"closed":[1],"failed":["%99: no such pane"]})");

  // A bad address anywhere closes nothing.
  backend.killed.clear();
  EXPECT_FALSE(pane_close({"%1", "x"}, false, {}, backend));
  EXPECT_TRUE(backend.killed.empty());

  // The live list failing ends the whole command.
  backend.pane_list.reset();
  auto down = pane_close({"%1", "%99"}, false, {}, backend);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().to_string(), "asking the server for its running panes: Connection refused (os error 111)");

  // A layout that cannot be had is reported before the targets are read.
  FakeBackend unreachable;
  auto first = pane_close({"x"}, false, {}, unreachable);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().to_string(), "no reply for MachineGet");
}

// --orphans ignores the targets given (%1 is left open) and hangs up every listed pane that no tab
// holds, in list order, including pane 5, which is not alive.
TEST(PaneClose, Orphans) {
  FakeBackend backend = with_layout();
  backend.pane_list = panes_of(R"([{"pane_id":9,"title":"sh","alive":true},{"pane_id":1,"title":"sh","alive":true},)"
                               R"({"pane_id":5,"title":"sh","alive":false},{"pane_id":7,"title":"sh","alive":true}])");
  auto all = pane_close({"%1"}, true, {}, backend);
  ASSERT_TRUE(all) << all.error().to_string();
  EXPECT_EQ(all->report.text, "closed 3 panes: %9 %5 %7\n");
  EXPECT_EQ(json_text(all->report.json), R"({"closed":[9,5,7]})");
  EXPECT_EQ(backend.killed, (std::vector<std::uint64_t>{9, 5, 7}));
  EXPECT_EQ(backend.lists, 2u) << "the orphans, then the live ids";

  // When every running pane is held by a tab, nothing is killed and the text says so.
  backend.pane_list = panes_of(R"([{"pane_id":1,"title":"sh","alive":true}])");
  backend.killed.clear();
  auto none = pane_close({}, true, {}, backend);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->report.text, "no orphan panes\n");
  EXPECT_EQ(json_text(none->report.json), R"({"closed":[]})");
  EXPECT_TRUE(backend.killed.empty());
}

}  // namespace
}  // namespace orvane::commands
