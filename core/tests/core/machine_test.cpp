/*
 * Tests JSON reading and writing of the machine-state types: workspaces, tabs, pane split trees,
 * pane records, the Machine aggregate and layout deltas. Many of these types read either a
 * named-field object or a positional array, and they write back the named form. Unlike Config,
 * these reads are strict: text_read_error returns the reader's message with its line and column,
 * and one bad field fails the whole value. UUID identifiers accept several spellings and print one
 * lowercase hyphenated form. debug_text gives a readable form with the token redacted, and writing
 * refuses non-UTF-8 paths and turns non-finite ratios into null.
 */
#include "orvane_core/core/machine.h"

#include <gtest/gtest.h>

#include "support/read_errors.h"

namespace orvane_core::core::machine {
namespace {

using base::json::debug_text;
using base::json::from_text;
using base::json::to_text;
using base::json::to_value;

using orvane_core::testing::text_read_error;

// The canonical lowercase hyphenated text that every accepted spelling of this UUID prints as.
constexpr const char* ID = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// Builds a one-pane node.
PaneNode leaf(std::uint64_t pane) { return PaneNode{PaneLeaf{pane}}; }
// Always splits along the horizontal axis, at an even ratio unless one is given.
PaneNode split(PaneNode a, PaneNode b, float ratio = 0.5f) {
  return PaneNode{PaneSplit{Axis::Horizontal, ratio, std::move(a), std::move(b)}};
}

// Reading `{}` twice must give two different ids, so an absent id is generated on each read.
TEST(Workspace, DefaultsAndFreshIds) {
  auto a = from_text<Workspace>("{}");
  auto b = from_text<Workspace>("{}");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id, b->id);
  // The high nibble of byte 6 holds the UUID version.
  EXPECT_EQ(a->id.uuid.bytes()[6] >> 4, 4);  // version 4
  EXPECT_FALSE(a->name || a->folder || a->active_tab || a->attachment);
  EXPECT_EQ(a->last_active, 0u);
  EXPECT_TRUE(a->tabs.empty());

  // A tab needs only its root; the extra `size` inside Leaf is ignored.
  auto tab = from_text<Tab>(R"({"root":{"Leaf":{"pane":7,"size":[1,2]}}})");
  ASSERT_TRUE(tab);
  EXPECT_TRUE(tab->root.contains(7));
  EXPECT_FALSE(tab->name || tab->sidebar_group);

  // A braced, uppercase id is accepted and normalised on output.
  auto ws = from_text<Workspace>(std::string(R"({"id":"{)") + "67E55044-10B1-426F-9247-BB680E5FE0C8" +
                                 R"(}","name":null,"attachment":{"token":"secret","hostname":"h","since":9}})");
  ASSERT_TRUE(ws) << ws.error().to_string();
  EXPECT_EQ(ws->id.to_string(), ID);
  ASSERT_TRUE(ws->attachment);
  EXPECT_EQ(ws->attachment->token, "");  // never read from JSON
  // The write shows an explicit null for unset name and active_tab, leaves out the unset folder,
  // and drops the token from the attachment.
  EXPECT_EQ(
      *to_text(*ws),
      std::string(R"({"id":")") + ID +
          R"(","name":null,"last_active":0,"tabs":[],"active_tab":null,"attachment":{"hostname":"h","since":9}})");
}

// Every case here must fail; the messages pin the reader's wording and positions.
TEST(Workspace, Refusals) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"id":"x","root":{"Leaf":{"pane":1}}})",
       "UUID parsing failed: invalid length: expected 32 hexadecimal digits, optionally with hyphens, found 1 "
       "characters at line 1 column 9"},
      {R"({"id":5,"root":{"Leaf":{"pane":1}}})",
       "invalid type: integer `5`, expected a formatted UUID string at line 1 column 7"},
      {R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8"})", "missing field `root` at line 1 column 45"},
      {R"({"root":"Leaf"})", "invalid type: unit variant, expected struct variant at line 1 column 14"},
      {R"({"root":{"leaf":{"pane":1}}})", "unknown variant `leaf`, expected `Leaf` or `Split` at line 1 column 15"},
      {R"({"root":{"Leaf":{"pane":1},"x":1}})", "expected value at line 1 column 26"},
      {R"({"root":{}})", "expected value at line 1 column 10"},
      {R"({"root":[1]})", "expected value at line 1 column 9"},
      {R"({"root":{"Split":["vertical"]}})",
       "invalid length 2, expected struct variant PaneNode::Split with 4 elements at line 1 column 29"},
      {R"({"root":{"Split":{"axis":"vertical","a":{"Leaf":{"pane":1}}}}})", "missing field `b` at line 1 column 60"},
      {R"({"root":{"Leaf":[]}})",
       "invalid length 0, expected struct variant PaneNode::Leaf with 1 element at line 1 column 18"},
      {R"([null])", "invalid type: null, expected a formatted UUID string at line 1 column 5"},
      {R"(["67e55044-10b1-426f-9247-bb680e5fe0c8"])",
       "invalid length 3, expected struct Tab with 4 elements at line 1 column 40"},
  };
  // Missing fields are reported at the closing brace: in `{"id":"…"}` the 36-character id ends at
  // column 44, so the brace is column 45. Node tags are case-sensitive, and a node map must hold
  // exactly one key.
  for (const auto& c : cases) EXPECT_EQ(text_read_error<Tab>(c.text), c.error) << c.text;
  // Workspace fields are strict: a null list, a repeated field, or a non-object fails the read.
  EXPECT_EQ(text_read_error<Workspace>(R"({"tabs":null})"),
            "invalid type: null, expected a sequence at line 1 column 12");
  EXPECT_EQ(text_read_error<Workspace>(R"({"tabs":[],"tabs":[]})"), "duplicate field `tabs` at line 1 column 18");
  EXPECT_EQ(text_read_error<Workspace>(R"(3)"),
            "invalid type: integer `3`, expected struct Workspace at line 1 column 1");
}

TEST(PaneNode, SplitsReadWriteAndWalk) {
  // Mixes map and positional array forms at different depths; the outer split leaves out its
  // ratio.
  auto tree = from_text<PaneNode>(
      R"({"Split":{"axis":"vertical","a":{"Split":["horizontal",0.25,{"Leaf":{"pane":1}},{"Leaf":[2]}]},"b":{"Leaf":{"pane":3}}}})");
  ASSERT_TRUE(tree) << tree.error().to_string();
  const auto& top = std::get<PaneSplit>(tree->node);
  // An omitted ratio reads as 0.5.
  EXPECT_EQ(top.ratio, 0.5f);  // its default
  std::vector<std::uint64_t> panes;
  // Appends panes depth-first, the a side before the b side, giving 1, 2, 3.
  tree->collect_panes(panes);
  EXPECT_EQ(panes, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_TRUE(tree->contains(3));
  EXPECT_FALSE(tree->contains(4));
  // Writing always uses the named form and includes every ratio.
  EXPECT_EQ(
      *to_text(*tree),
      R"({"Split":{"axis":"vertical","ratio":0.5,"a":{"Split":{"axis":"horizontal","ratio":0.25,"a":{"Leaf":{"pane":1}},"b":{"Leaf":{"pane":2}}}},"b":{"Leaf":{"pane":3}}}})");
  EXPECT_EQ(debug_text(leaf(3)), "Leaf { pane: 3 }");

  // An infinite ratio is written as null, and null is not a valid f32, so the written text cannot
  // be read back.
  PaneNode infinite = split(leaf(1), leaf(2), std::numeric_limits<float>::infinity());
  auto text = to_text(infinite);
  EXPECT_EQ(*text, R"({"Split":{"axis":"horizontal","ratio":null,"a":{"Leaf":{"pane":1}},"b":{"Leaf":{"pane":2}}}})");
  EXPECT_FALSE(from_text<PaneNode>(*text));
  // 1e300 is out of f32 range and reads as infinity instead of failing.
  EXPECT_EQ(
      std::get<PaneSplit>(from_text<PaneNode>(R"({"Split":["vertical",1e300,{"Leaf":[1]},{"Leaf":[2]}]})")->node).ratio,
      std::numeric_limits<float>::infinity());
  // Finite ratios, including 1/3, zero and a value near f32's smallest normal, round-trip bit for
  // bit through text.
  for (float r : {0.1f, 0.3f, 1.0f / 3, 0.0f, 1e-30f}) {
    auto back = from_text<PaneNode>(*to_text(split(leaf(1), leaf(2), r)));
    EXPECT_EQ(std::get<PaneSplit>(back->node).ratio, r);
  }

  // A split tree in the generic value keeps the ratio widened to 64 bits.
  Workspace ws;
  // value() is used because from_str returns an optional result.
  ws.id = WorkspaceId::from_str(ID).value();
  ws.tabs.push_back(Tab{TabId{ws.id.uuid}, std::nullopt, std::nullopt, split(leaf(1), leaf(2), 0.3f)});
  auto value = to_value(ws);
  ASSERT_TRUE(value);
  // 0.3f widened to double prints as 0.30000001192092896.
  EXPECT_NE(base::json::to_string(*value).find(R"("ratio":0.30000001192092896)"), std::string::npos);

  // Deep trees fail on the reader's depth limit, not on the stack.
  std::string deep;
  // Seventy unclosed splits; the reader must stop on its nesting limit before it reaches the end
  // of the text.
  for (int i = 0; i < 70; ++i) deep += R"({"Split":{"axis":"vertical","a":)";
  EXPECT_NE(text_read_error<PaneNode>(deep).find("recursion limit exceeded"), std::string::npos);
}

// A path that is not UTF-8 makes the write fail instead of being written lossily.
TEST(Workspace, FolderThatIsNotUtf8CannotBeWritten) {
  Workspace ws;
  ws.folder = std::filesystem::path(std::string("/tmp/\xff"));
  EXPECT_EQ(to_text(ws).error().to_string(), "path contains invalid UTF-8 characters");
}

// Accepted spellings: hyphenated in either case, braced, a lowercase urn prefix, and 32 plain hex
// digits. Refused: an uppercase URN prefix, a misplaced hyphen, and 31 or 33 digits.
TEST(Identifiers, FromStrAndDebugText) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"67e55044-10b1-426f-9247-bb680e5fe0c8", true},   {"67E55044-10B1-426F-9247-BB680E5FE0C8", true},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", true}, {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"67e5504410b1426f9247bb680e5fe0c8", true},       {"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"67e55044-10b14-26f-9247-bb680e5fe0c8", false},  {"67e55044-10b1-426f-9247-bb680e5fe0c", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0c88", false}};
  for (const auto& c : cases) {
    auto id = WorkspaceId::from_str(c.text);
    EXPECT_EQ(id.has_value(), c.ok) << c.text;
    if (id) {
      // Every accepted spelling prints the same canonical text.
      EXPECT_EQ(id->to_string(), ID);
    }
  }
  auto id = *WorkspaceId::from_str(ID);
  EXPECT_EQ(debug_text(id), std::string("WorkspaceId(") + ID + ")");
  // A TabId built from the same UUID prints that UUID inside TabId(...).
  Tab tab{TabId{id.uuid}, std::nullopt, std::nullopt, leaf(3)};
  EXPECT_EQ(debug_text(tab),
            std::string("Tab { id: TabId(") + ID + "), name: None, sidebar_group: None, root: Leaf { pane: 3 } }");
  Attachment att{"secret-token", "host", 5};
  // The token is replaced in debug output, while the other fields show as is.
  EXPECT_EQ(debug_text(att), R"(Attachment { token: "<redacted>", hostname: "host", since: 5 })");
}

TEST(PaneRecord, ReadsWritesAndShows) {
  // Key names are case-sensitive: `Live` is ignored, so live keeps its default of false.
  auto p = from_text<PaneRecord>(R"({"id":3,"cwd":null,"Live":true})");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->live);
  // Every field is written, with an empty title and null for each unset option.
  EXPECT_EQ(
      *to_text(*p),
      R"({"id":3,"cwd":null,"title":"","osc_title":null,"ssh_spec":null,"agent":null,"shell":null,"live":false})");
  // The positional form needs only the id; the missing trailing elements take the same defaults as
  // the map form.
  EXPECT_EQ(*to_text(*from_text<PaneRecord>("[3]")), *to_text(*p));
  auto agent =
      from_text<PaneRecord>(R"({"id":3,"title":"bash","live":true,"agent":{"agent":"Claude","status":"working"}})");
  ASSERT_TRUE(agent);
  EXPECT_EQ(debug_text(*agent),
            "PaneRecord { id: 3, cwd: None, title: \"bash\", osc_title: None, ssh_spec: None, agent: Some(AgentFacts { "
            "agent: Claude, session_id: None, launch_argv: None, status: Some(Working) }), shell: None, live: true }");
  AgentFacts facts;
  // A default AgentFacts names Claude as its agent and leaves every other field null.
  EXPECT_EQ(*to_text(facts), R"({"agent":"Claude","session_id":null,"launch_argv":null,"status":null})");
  EXPECT_EQ(*to_text(PaneSeed{5, std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
            R"({"pane":5,"cwd":null,"ssh_spec":null,"agent":null,"shell":null})");

  // The id is required and must be a non-negative integer; title may not be null; inside agent its
  // own `agent` field is required; status tags are lowercase; and shell needs a program.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{}", "missing field `id` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct PaneRecord with 8 elements at line 1 column 2"},
      {R"({"id":3,"title":null})", "invalid type: null, expected a string at line 1 column 20"},
      {R"({"id":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 8"},
      {R"({"id":"3"})", "invalid type: string \"3\", expected u64 at line 1 column 9"},
      {R"({"id":3,"live":true,"live":true})", "duplicate field `live` at line 1 column 27"},
      {R"({"id":3,"agent":{}})", "missing field `agent` at line 1 column 18"},
      {R"({"id":3,"agent":[]})", "invalid length 0, expected struct AgentFacts with 4 elements at line 1 column 18"},
      {R"({"id":3,"agent":{"agent":"Codex","status":"busy"}})",
       "unknown variant `busy`, expected one of `idle`, `working`, `waiting`, `done` at line 1 column 48"},
      {R"({"id":3,"shell":{"args":[]}})", "missing field `program` at line 1 column 27"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_read_error<PaneRecord>(c.text), c.error) << c.text;
}

// A Machine has no lenient keys: one bad pane or a null list fails the whole read.
TEST(Machine, ReadsAsAWholeOrNotAtAll) {
  // An empty object, an empty array and an empty panes list all give an empty Machine.
  for (const char* text : {"{}", "[]", R"({"panes":[]})"}) {
    auto m = from_text<Machine>(text);
    ASSERT_TRUE(m) << text;
    EXPECT_TRUE(m->workspaces.empty() && m->panes.empty());
  }
  EXPECT_EQ(text_read_error<Machine>(R"({"workspaces":null})"),
            "invalid type: null, expected a sequence at line 1 column 18");
  EXPECT_EQ(text_read_error<Machine>(R"({"panes":[{"id":1},{"id":true}]})"),
            "invalid type: boolean `true`, expected u64 at line 1 column 29");
  EXPECT_EQ(text_read_error<Machine>("true"),
            "invalid type: boolean `true`, expected struct Machine at line 1 column 4");
}

TEST(LayoutDelta, ReadsWritesAndShows) {
  // The fixed id as a JSON string, spliced into the delta texts below.
  const std::string tab = std::string("\"") + ID + "\"";
  struct Case {
    std::string text;
    std::string written;  // empty: same as text
  } round_trips[] = {
      {R"("workspace_deleted")", ""},
      {R"({"workspace_deleted":null})", R"("workspace_deleted")"},
      {R"({"tab_renamed":{"tab":)" + tab + "}}", R"({"tab_renamed":{"tab":)" + tab + R"(,"name":null}})"},
      {R"({"tab_closed":{"tab":)" + tab + R"(,"workspace":1}})", R"({"tab_closed":{"tab":)" + tab + "}}"},
      {R"({"tab_moved":[)" + tab + ",3]}", R"({"tab_moved":{"tab":)" + tab + R"(,"to":3}})"},
      {R"({"ratio_changed":{"tab":)" + tab + R"(,"path":[],"ratio":1}})",
       R"({"ratio_changed":{"tab":)" + tab + R"(,"path":[],"ratio":1.0}})"},
      {R"({"ratio_changed":{"tab":)" + tab + R"(,"path":["a","b"],"ratio":0.25}})", ""},
      {R"({"workspace_folder_set":{"folder":"/w"}})", ""},
      {R"({"workspace_renamed":[null]})", R"({"workspace_renamed":{"name":null}})"},
      {R"({"pane_facts":{"pane":{"id":1}}})",
       R"({"pane_facts":{"pane":{"id":1,"cwd":null,"title":"","osc_title":null,"ssh_spec":null,"agent":null,"shell":null,"live":false}}})"},
  };
  // Unit variants are written as bare strings and also read from a map with a null value.
  // Positional arrays are written back in named form, unknown fields such as `workspace` are
  // dropped, unset options are written as null, and an integer ratio 1 is written as 1.0.
  for (const auto& c : round_trips) {
    auto d = from_text<LayoutDelta>(c.text);
    ASSERT_TRUE(d) << c.text << ": " << d.error().to_string();
    EXPECT_EQ(*to_text(*d), c.written.empty() ? c.text : c.written);
  }

  // Struct variants need all their required fields, a repeated field fails, the unit-string form
  // is refused for struct variants, and tags must match the listed lowercase names.
  struct Refusal {
    std::string text;
    std::string error;
  } refusals[] = {
      {R"({"tab_renamed":{"name":"x"}})", "missing field `tab` at line 1 column 27"},
      {R"({"tab_moved":{"tab":)" + tab + ",\"tab\":" + tab + "}}", "duplicate field `tab` at line 1 column 65"},
      {R"({"tab_moved":[)" + tab + "]}",
       "invalid length 1, expected struct variant LayoutDelta::TabMoved with 2 elements at line 1 column 53"},
      {R"({"tab_renamed":[)" + tab + "]}",
       "invalid length 1, expected struct variant LayoutDelta::TabRenamed with 2 elements at line 1 column 55"},
      {R"({"tab_closed":5})",
       "invalid type: integer `5`, expected struct variant LayoutDelta::TabClosed at line 1 column 15"},
      {R"("tab_closed")", "invalid type: unit variant, expected struct variant at line 1 column 12"},
      {R"({"workspace_deleted":1})", "invalid type: integer `1`, expected unit at line 1 column 22"},
      {R"({"tab_moved":{"tab":)" + tab + R"(,"to":-1}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 66"},
      {R"({"ratio_changed":{"tab":)" + tab + R"(,"path":[],"ratio":null}})",
       "invalid type: null, expected f32 at line 1 column 85"},
      {R"("nope")",
       "unknown variant `nope`, expected one of `workspace_created`, `workspace_renamed`, `workspace_folder_set`, "
       "`workspace_deleted`, `workspace_touched`, `active_tab_changed`, `tab_created`, `tab_closed`, `tab_renamed`, "
       "`tab_moved`, `tab_regrouped`, `tab_restructured`, `ratio_changed`, `pane_facts` at line 1 column 6"},
  };
  // Each refusal must produce exactly the reader's message and position.
  for (const auto& c : refusals) EXPECT_EQ(text_read_error<LayoutDelta>(c.text), c.error) << c.text;

  LayoutDelta moved{delta::TabMoved{TabId{WorkspaceId::from_str(ID)->uuid}, 2}};
  // Debug text uses the variant's type name and field names, not the JSON tag.
  EXPECT_EQ(debug_text(moved), std::string("TabMoved { tab: TabId(") + ID + "), to: 2 }");
  EXPECT_EQ(debug_text(LayoutDelta{delta::WorkspaceDeleted{}}), "WorkspaceDeleted");
  // A NaN ratio is written as null, like an infinite one, and a path side is written as a
  // lowercase letter.
  LayoutDelta ratio{delta::RatioChanged{TabId{}, {Side::A}, std::numeric_limits<float>::quiet_NaN()}};
  EXPECT_NE(to_text(ratio)->find(R"("path":["a"],"ratio":null)"), std::string::npos);
  // A delta that carries a non-UTF-8 folder cannot be written, the same as a workspace.
  LayoutDelta folder{delta::WorkspaceFolderSet{std::filesystem::path(std::string("\xff"))}};
  EXPECT_EQ(to_text(folder).error().to_string(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace orvane_core::core::machine
