/*
 * Tests the control request catalogue. Every request alternative, one row each in variant order,
 * must serialise to an exact JSON text, report its default deadline and read back through
 * request_from_json to the same debug text. Static checks and a copy/move test fix three things:
 * how a ControlRequest may be built, what a default one holds, and that copying and moving keep
 * the request. Other tests cover debug text and names, values that need escaping or substitution
 * in JSON, the refusal of a non-UTF-8 path, and the server's messages for malformed requests.
 */
#include "orvane_core/daemon/control_request.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace orvane_core::daemon::control {
namespace {

using R = ControlRequest;
using namespace std::chrono_literals;

// Both id texts appear verbatim in the expected JSON and debug strings, so changing them means
// changing every row.
constexpr std::string_view WS_TEXT = "11111111-2222-4333-8444-555555555555";
constexpr std::string_view TAB_TEXT = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
// Parsed during static initialisation; the dereferences assume both texts are valid ids.
const WorkspaceId WS = *WorkspaceId::from_str(WS_TEXT);
const TabId TAB{*base::Uuid::parse(TAB_TEXT)};

// Builds the pane seed whose JSON is SEED_JSON when pane is 4, the only value the catalogue
// passes.
PaneSeed seed(std::uint64_t pane) {
  PaneSeed s;
  s.pane = pane;
  s.cwd = "/w";
  // The third ShellSpec value, false, is what appears as args_are_orvane_defaults in SEED_JSON.
  s.shell = daemon::protocol::ShellSpec{"zsh", {"-l"}, false};
  return s;
}

// ssh_spec and agent, which seed() leaves unset, are written as explicit nulls rather than
// omitted.
constexpr std::string_view SEED_JSON =
    R"({"pane":4,"cwd":"/w","ssh_spec":null,"agent":null,"shell":{"program":"zsh","args":["-l"],"args_are_orvane_defaults":false}})";

// Swaps the first four-character SEED marker for SEED_JSON. Every template holds exactly one
// marker. Without one, find yields npos and replace throws std::out_of_range.
std::string with_seed(std::string_view text) {
  std::string out(text);
  auto at = out.find("SEED");
  out.replace(at, 4, SEED_JSON);
  return out;
}

// One catalogue row: the request, its exact JSON text and the value default_deadline must return.
struct Case {
  R request;
  std::string json;
  std::chrono::seconds deadline;
};

// One row per request, in catalogue order: the JSON text and the deadline.
std::vector<Case> catalogue() {
  // Requests without fields serialise to a bare string, such as "ping"; the rest become a one-key
  // object named in snake case with every field written, nulls included. Deadlines fall into 5s,
  // 10s, 20s and 30s tiers, with file reads and writes the longest. WorkspaceAttach takes plain
  // text, so "not-a-uuid" is written as given.
  return {
      {R{R::Ping{}}, R"("ping")", 5s},
      {R{R::ReadDir{"/d", std::nullopt}}, R"({"read_dir":{"dir":"/d","root":null}})", 5s},
      {R{R::Stat{"/p"}}, R"({"stat":{"path":"/p"}})", 5s},
      {R{R::Exists{"/p"}}, R"({"exists":{"path":"/p"}})", 5s},
      {R{R::Canonicalize{"."}}, R"({"canonicalize":{"path":"."}})", 5s},
      {R{R::ReadFile{"/f", 4096}}, R"({"read_file":{"path":"/f","max_bytes":4096}})", 30s},
      {R{R::Search{{"/a", "/b"}, "q", 10, 100, true}},
       R"({"search":{"roots":["/a","/b"],"query":"q","limit":10,"max_dirs":100,"show_hidden":true}})", 20s},
      {R{R::WriteFile{"/f"}}, R"({"write_file":{"path":"/f"}})", 30s},
      {R{R::CreateFileNew{"/n"}}, R"({"create_file_new":{"path":"/n"}})", 10s},
      {R{R::CreateDir{"/d", true}}, R"({"create_dir":{"path":"/d","recursive":true}})", 10s},
      {R{R::Rename{"/a", "/b"}}, R"({"rename":{"from":"/a","to":"/b"}})", 10s},
      {R{R::Remove{"/d", false}}, R"({"remove":{"path":"/d","recursive":false}})", 10s},
      {R{R::RepoRoot{"/r"}}, R"({"repo_root":{"path":"/r"}})", 5s},
      {R{R::Git{"/r", {"status", "-s"}}}, R"({"git":{"cwd":"/r","args":["status","-s"]}})", 20s},
      {R{R::GitStream{7, "/r", {"log"}}}, R"({"git_stream":{"id":7,"cwd":"/r","args":["log"]}})", 20s},
      {R{R::Shells{}}, R"("shells")", 20s},
      {R{R::WatchOpen{{"/w"}}}, R"({"watch_open":{"dirs":["/w"]}})", 5s},
      {R{R::WatchSet{3, {}}}, R"({"watch_set":{"id":3,"dirs":[]}})", 5s},
      {R{R::WatchClose{3}}, R"({"watch_close":{"id":3}})", 5s},
      {R{R::WorkspaceAttach{"not-a-uuid"}}, R"({"workspace_attach":{"id":"not-a-uuid"}})", 10s},
      {R{R::WorkspaceDetach{"x"}}, R"({"workspace_detach":{"id":"x"}})", 10s},
      {R{R::GuiOpen{"/p", WS}}, R"({"gui_open":{"path":"/p","workspace":"11111111-2222-4333-8444-555555555555"}})", 5s},
      {R{R::MachineGet{}}, R"("machine_get")", 10s},
      {R{R::WorkspaceTree{WS}}, R"({"workspace_tree":{"workspace":"11111111-2222-4333-8444-555555555555"}})", 10s},
      {R{R::WorkspaceCreate{"dev", std::nullopt}}, R"({"workspace_create":{"name":"dev","workspace":null}})", 10s},
      {R{R::WorkspaceRename{WS, std::nullopt}},
       R"({"workspace_rename":{"workspace":"11111111-2222-4333-8444-555555555555","name":null}})", 10s},
      {R{R::WorkspaceSetFolder{WS, std::filesystem::path("/src")}},
       R"({"workspace_set_folder":{"workspace":"11111111-2222-4333-8444-555555555555","folder":"/src"}})", 10s},
      {R{R::WorkspaceRemove{WS}}, R"({"workspace_remove":{"workspace":"11111111-2222-4333-8444-555555555555"}})", 10s},
      {R{R::WorkspaceTouch{WS}}, R"({"workspace_touch":{"workspace":"11111111-2222-4333-8444-555555555555"}})", 10s},
      {R{R::WorkspaceSetActiveTab{WS, TAB}},
       R"({"workspace_set_active_tab":{"workspace":"11111111-2222-4333-8444-555555555555","tab":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"}})",
       10s},
      {R{R::TabCreate{WS, std::nullopt, seed(4), std::nullopt}},
       with_seed(
           R"({"tab_create":{"workspace":"11111111-2222-4333-8444-555555555555","at":null,"pane":SEED,"tab":null}})"),
       10s},
      {R{R::TabClose{WS, TAB}},
       R"({"tab_close":{"workspace":"11111111-2222-4333-8444-555555555555","tab":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"}})",
       10s},
      {R{R::TabRename{WS, TAB, "t"}},
       R"({"tab_rename":{"workspace":"11111111-2222-4333-8444-555555555555","tab":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","name":"t"}})",
       10s},
      {R{R::TabMove{WS, TAB, 2}},
       R"({"tab_move":{"workspace":"11111111-2222-4333-8444-555555555555","tab":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","to":2}})",
       10s},
      {R{R::TabSetGroup{WS, TAB, std::nullopt}},
       R"({"tab_set_group":{"workspace":"11111111-2222-4333-8444-555555555555","tab":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","group":null}})",
       10s},
      {R{R::PaneSplit{WS, 3, Axis::Vertical, 0.3f, seed(4), true}},
       with_seed(
           R"({"pane_split":{"workspace":"11111111-2222-4333-8444-555555555555","pane":3,"axis":"vertical","ratio":0.3,"new":SEED,"first":true}})"),
       10s},
      {R{R::PaneClose{WS, 3}}, R"({"pane_close":{"workspace":"11111111-2222-4333-8444-555555555555","pane":3}})", 10s},
      {R{R::PaneSetRatio{WS, TAB, {Side::A, Side::B}, 0.5f}},
       R"({"pane_set_ratio":{"workspace":"11111111-2222-4333-8444-555555555555","tab":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","path":["a","b"],"ratio":0.5}})",
       10s},
      {R{R::PaneMove{WS, 3, 5, Axis::Horizontal, false}},
       R"({"pane_move":{"workspace":"11111111-2222-4333-8444-555555555555","pane":3,"to":5,"axis":"horizontal","first":false}})",
       10s},
      {R{R::PaneReplace{WS, 3, seed(4)}},
       with_seed(R"({"pane_replace":{"workspace":"11111111-2222-4333-8444-555555555555","old":3,"new":SEED}})"), 10s},
      {R{R::AgentStates{}}, R"("agent_states")", 5s},
      {R{R::PaneProcs{9}}, R"({"pane_procs":{"pane_id":9}})", 5s},
      {R{R::Routes{}}, R"("routes")", 5s},
      {R{R::Status{}}, R"("status")", 5s},
  };
}

// The size check against variant_size_v and the per-row index check together force exactly one row
// per alternative in declaration order. A request added without a row, or a row out of place,
// fails here before any JSON is compared.
TEST(ControlRequest, CatalogueJsonAndDeadlines) {
  auto cases = catalogue();
  ASSERT_EQ(cases.size(), std::variant_size_v<decltype(R::req)>);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    ASSERT_EQ(c.request.req.index(), i) << "the table follows the catalogue's order";
    auto json = to_json(c.request);
    ASSERT_TRUE(json) << json.error().to_string();
    // name() in the message identifies the failing row, since rows carry no label of their own.
    EXPECT_EQ(*json, c.json) << c.request.name();
    EXPECT_EQ(c.request.default_deadline(), c.deadline) << c.request.name();
    // A server reads back the same request.
    auto back = request_from_json(c.json);
    ASSERT_TRUE(back) << c.json << ": " << back.error().to_string();
    EXPECT_EQ(debug_text(*back), debug_text(c.request));
  }
}

// Built from one of its requests and from nothing else, so that an overload
// taking a request never competes for an unrelated argument.
static_assert(std::is_constructible_v<R, request::TabClose>);
// Conversion from a request is implicit, so a bare request can be passed wherever a ControlRequest
// is taken.
static_assert(std::is_convertible_v<const request::Stat&, R>);
// Strings and integers cannot construct a ControlRequest, and a C string does not convert to one.
static_assert(!std::is_constructible_v<R, std::string>);
static_assert(!std::is_constructible_v<R, int>);
static_assert(!std::is_convertible_v<const char*, R>);

// A default-constructed request is a Ping. Copy construction, move construction and copy
// assignment each keep the Stat alternative and its path.
TEST(ControlRequest, CopiesAndMovesKeepTheRequest) {
  R original{request::Stat{"/tmp/a"}};
  R copied = original;
  R moved = std::move(original);
  R assigned;
  EXPECT_TRUE(assigned.is_ping());
  assigned = copied;
  // original is left out because its content after the move is not checked by this test.
  for (const R* r : {&copied, &moved, &assigned}) {
    ASSERT_TRUE(std::holds_alternative<request::Stat>(r->req));
    EXPECT_EQ(std::get<request::Stat>(r->req).path, "/tmp/a");
  }
}

// debug_text escapes quotes inside strings, prints optionals as None or Some(...), wraps ids in
// their type name and writes floats in short form such as 0.25. name() is the alternative's type
// name; wire_name() is its snake-case JSON key, and a default TabMove already yields it.
TEST(ControlRequest, DebugTextsAndNames) {
  const struct {
    R request;
    std::string_view debug;
    std::string_view name;
  } cases[] = {
      {R{R::Ping{}}, "Ping", "Ping"},
      {R{R::MachineGet{}}, "MachineGet", "MachineGet"},
      {R{R::ReadDir{"/d", std::nullopt}}, R"(ReadDir { dir: "/d", root: None })", "ReadDir"},
      {R{R::ReadDir{"a\"b", "r"}}, R"(ReadDir { dir: "a\"b", root: Some("r") })", "ReadDir"},
      {R{R::PaneClose{WS, 3}}, "PaneClose { workspace: WorkspaceId(11111111-2222-4333-8444-555555555555), pane: 3 }",
       "PaneClose"},
      {R{R::PaneSetRatio{WS, TAB, {}, 0.25f}},
       "PaneSetRatio { workspace: WorkspaceId(11111111-2222-4333-8444-555555555555), tab: "
       "TabId(aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee), path: [], ratio: 0.25 }",
       "PaneSetRatio"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_text(c.request), c.debug);
    EXPECT_EQ(c.request.name(), c.name);
  }
  EXPECT_EQ(R{R::TabMove{}}.wire_name(), "tab_move");
}

// Strings are escaped for quotes, backslashes and newlines. An infinite ratio and an absent folder
// are both written as null.
TEST(ControlRequest, ValuesThatNeedCare) {
  const struct {
    R request;
    std::string_view json;
  } cases[] = {
      {R{R::ReadDir{"/d", "/root"}}, R"({"read_dir":{"dir":"/d","root":"/root"}})"},
      {R{R::Stat{"q\"b\\n\nl"}}, R"({"stat":{"path":"q\"b\\n\nl"}})"},
      {R{R::PaneSetRatio{WS, TAB, {}, std::numeric_limits<float>::infinity()}},
       R"({"pane_set_ratio":{"workspace":"11111111-2222-4333-8444-555555555555","tab":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","path":[],"ratio":null}})"},
      {R{R::WorkspaceSetFolder{WS, std::nullopt}},
       R"({"workspace_set_folder":{"workspace":"11111111-2222-4333-8444-555555555555","folder":null}})"},
  };
  for (const auto& c : cases) {
    auto json = to_json(c.request);
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, c.json);
  }

  // A path holding a byte that is not valid UTF-8 cannot become a JSON string, so to_json fails
  // with InvalidData and this exact message instead of producing text.
  auto bad = to_json(R{R::WorkspaceSetFolder{WS, std::filesystem::path(std::string("/a\xff"))}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), base::ErrorKind::InvalidData);
  EXPECT_EQ(bad.error().to_string(), "path contains invalid UTF-8 characters");

  // A ratio written as null reads back as not finite.
  auto ratio = request_from_json(
      R"({"pane_set_ratio":{"workspace":"11111111-2222-4333-8444-555555555555","tab":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","path":[],"ratio":null}})");
  ASSERT_TRUE(ratio) << ratio.error().to_string();
  // The null does not come back as the infinity that was written, but as NaN.
  EXPECT_TRUE(std::isnan(std::get<R::PaneSetRatio>(ratio->req).ratio));
}

// These messages come from request_from_json and share the reply parser's format: the column is
// that of the last character read, 6 for the six-character "stat". The rows cover four cases: a
// bare name for a request with fields, an unknown name listing every wire name in order, a missing
// field, and a negative id.
TEST(ControlRequest, ServerSideRefusals) {
  const struct {
    std::string_view json;
    std::string_view message;
  } cases[] = {
      {R"("stat")", "invalid type: unit variant, expected struct variant at line 1 column 6"},
      {R"("nope")",
       "unknown variant `nope`, expected one of `ping`, `read_dir`, `stat`, `exists`, `canonicalize`, "
       "`read_file`, `search`, `write_file`, `create_file_new`, `create_dir`, `rename`, `remove`, "
       "`repo_root`, `git`, `git_stream`, `shells`, `watch_open`, `watch_set`, `watch_close`, "
       "`workspace_attach`, `workspace_detach`, `gui_open`, `machine_get`, `workspace_tree`, "
       "`workspace_create`, `workspace_rename`, `workspace_set_folder`, `workspace_remove`, "
       "`workspace_touch`, `workspace_set_active_tab`, `tab_create`, `tab_close`, `tab_rename`, "
       "`tab_move`, `tab_set_group`, `pane_split`, `pane_close`, `pane_set_ratio`, `pane_move`, "
       "`pane_replace`, `agent_states`, `pane_procs`, `routes`, `status` at line 1 column 6"},
      {R"({"stat":{}})", "missing field `path` at line 1 column 10"},
      {R"({"watch_close":{"id":-1}})", "invalid value: integer `-1`, expected u64 at line 1 column 23"},
  };
  for (const auto& c : cases) {
    auto r = request_from_json(c.json);
    // Each malformed text must be refused; the refusal's text must then match the row's message
    // exactly.
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().to_string(), c.message);
  }
}

}  // namespace
}  // namespace orvane_core::daemon::control
