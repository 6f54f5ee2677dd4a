/*
 * Tests tab_joins_of, which pairs each Tab with the PaneRecords of the panes in its split tree,
 * looked up through a RecordIndex. It also tests the TabLabel each join derives, and the two
 * title-cleaning helpers strip_status_mark and strip_host_prefix. Joins hold pointers into the
 * caller's tab and record vectors, so those vectors must outlive the joins. The helpers build
 * trees of leaves and vertical half splits, tabs with random ids, and records with an optional
 * terminal title, working directory and agent.
 */
#include "orvane_core/core/tab_view.h"

#include <gtest/gtest.h>

namespace orvane_core::core::tab_view {
namespace {

using cli_agent::AgentStatus;
using cli_agent::CLIAgent;
using machine::AgentFacts;
using machine::PaneNode;
using machine::PaneRecord;
using machine::Tab;
using Kind = TabLabel::Kind;

// Each leaf names a pane id; the record with that id, if any, is joined through the index.
PaneNode leaf(std::uint64_t pane) { return PaneNode{machine::PaneLeaf{pane}}; }
PaneNode split(PaneNode a, PaneNode b) {
  return PaneNode{machine::PaneSplit{machine::Axis::Vertical, 0.5f, std::move(a), std::move(b)}};
}
// A tab takes an optional name, which the label prefers when it is non-blank after trimming.
Tab tab(PaneNode root, std::optional<std::string> name = std::nullopt) {
  return Tab{machine::TabId::new_random(), std::move(name), std::nullopt, std::move(root)};
}
PaneRecord record(std::uint64_t id, std::string title, bool live = false) {
  PaneRecord r;
  r.id = id;
  r.title = std::move(title);
  r.live = live;
  return r;
}
// Fills only the agent kind in AgentFacts and leaves its other facts empty; without an agent,
// r.agent keeps its default.
PaneRecord record(std::uint64_t id, std::optional<std::string> osc_title, std::optional<std::string> cwd,
                  std::string title, std::optional<CLIAgent> agent = std::nullopt) {
  PaneRecord r = record(id, std::move(title));
  r.osc_title = std::move(osc_title);
  r.cwd = std::move(cwd);
  if (agent) r.agent = AgentFacts{*agent, std::nullopt, std::nullopt, std::nullopt};
  return r;
}

TEST(TabViews, JoinTabsWithTheirPaneRecords) {
  // Empty tabs with an empty index give no joins.
  EXPECT_TRUE(tab_joins_of({}, RecordIndex(std::vector<PaneRecord>{})).empty());

  PaneRecord shell = record(1, "zsh", false);
  shell.cwd = "/src";
  shell.osc_title = "shell title";
  PaneRecord agent = record(2, "claude", true);
  agent.agent = AgentFacts{CLIAgent::Codex, std::nullopt, std::nullopt, AgentStatus::Waiting};
  // This record has the same pane id 2 as agent. The index keeps the earlier one, so every join
  // below points at records[1], never at records[2].
  PaneRecord duplicate = record(2, "later duplicate");
  const std::vector<PaneRecord> records{shell, agent, duplicate, record(9, "elsewhere", true)};
  const std::vector<Tab> tabs{tab(split(leaf(1), leaf(2))), tab(split(leaf(7), split(leaf(2), leaf(8)))),
                              tab(leaf(5), "  named  ")};

  auto joins = tab_joins_of(tabs, RecordIndex(records));
  ASSERT_EQ(joins.size(), 3u);
  // Shell first, agent second: title and cwd from the shell, the rest from the agent.
  EXPECT_EQ(joins[0].tab, &tabs[0]);
  // first is the first leaf in tree order that has a record, and agent_pane is the first such leaf
  // whose record has an agent.
  EXPECT_EQ(joins[0].first, &records[0]);
  EXPECT_EQ(joins[0].agent_pane, &records[1]);
  EXPECT_EQ(joins[0].agent(), CLIAgent::Codex);
  // live is true here because the agent pane's record is live, even though the shell's is not.
  EXPECT_TRUE(joins[0].live);
  // panes counts leaves, including leaves with no record: tabs[1] has three, though panes 7 and 8
  // have none.
  EXPECT_EQ(joins[0].panes, 2u);
  // The agent pane has no terminal title; the shell's is not taken instead.
  EXPECT_EQ(joins[0].label().kind, Kind::Agent);
  // Three leaves, only the middle one has a record (the earlier of two).
  EXPECT_EQ(joins[1].tab, &tabs[1]);
  EXPECT_EQ(joins[1].panes, 3u);
  EXPECT_EQ(joins[1].first, &records[1]);
  EXPECT_EQ(joins[1].agent_pane, &records[1]);
  // No record at all.
  EXPECT_EQ(joins[2].panes, 1u);
  // A tab whose panes have no records gets null pointers, no agent and live false.
  EXPECT_FALSE(joins[2].first || joins[2].agent_pane || joins[2].live || joins[2].agent());
  EXPECT_EQ(joins[2].label().kind, Kind::Name);
  // The name is trimmed, so "  named  " labels the tab as "named".
  EXPECT_EQ(joins[2].label().text, "named");
  const std::vector<Tab> unnamed{tab(leaf(5))};
  // With no name and no record, the label falls through to Unnamed.
  EXPECT_EQ(tab_joins_of(unnamed, RecordIndex(records))[0].label().kind, Kind::Unnamed);
}

// The cases show the order of precedence. A non-blank name wins first, then the terminal title
// with its status mark stripped, then an agent label with empty text, then the working directory,
// then the pane title, then Unnamed. Trimming removes the wide space U+3000 too, so a cwd of only
// that counts as blank. A title that is only a mark keeps the mark, because stripping never leaves
// nothing.
TEST(TabViews, LabelPrecedence) {
  struct Case {
    std::optional<std::string> name, osc_title, cwd;
    std::string title;
    std::optional<CLIAgent> agent;
    Kind kind;
    std::string text;
  } cases[] = {
      {"   ", "\u2819 word", "/c", "t", CLIAgent::Claude, Kind::Title, "word"},
      {" a b ", "x", "/c", "t", std::nullopt, Kind::Name, "a b"},
      {std::nullopt, "\u2733", "/c", "t", std::nullopt, Kind::Title, "\u2733"},
      {std::nullopt, "\u2733  \t", "/c", "t", std::nullopt, Kind::Title, "\u2733"},
      {std::nullopt, " ", " /c ", "t", CLIAgent::Claude, Kind::Agent, ""},
      {std::nullopt, std::nullopt, "\u3000", " t ", std::nullopt, Kind::PaneTitle, "t"},
      {std::nullopt, std::nullopt, " /c ", "t", std::nullopt, Kind::Cwd, "/c"},
      {std::nullopt, std::nullopt, std::nullopt, " ", std::nullopt, Kind::Unnamed, ""},
  };
  for (const auto& c : cases) {
    // Each case builds a tab with a single pane 1, joined to a single record.
    const std::vector<Tab> tabs{tab(leaf(1), c.name)};
    const std::vector<PaneRecord> records{record(1, c.osc_title, c.cwd, c.title, c.agent)};
    TabLabel l = tab_joins_of(tabs, RecordIndex(records))[0].label();
    EXPECT_EQ(l.kind, c.kind) << c.text;
    EXPECT_EQ(l.text, c.text);
  }
}

// A tab of three panes, 1, 2 and 3, of which some have records: the terminal
// title comes from the first agent pane when there is one, else from the
// first pane with a record; the working directory and the pane title always
// from the first pane with a record.
TEST(TabViews, LabelTakesEachTextFromItsPane) {
  struct Case {
    const char* what;
    std::vector<PaneRecord> records;
    Kind kind;
    std::string text;
  } cases[] = {
      {"the agent pane's terminal title, not the first pane's",
       {record(1, "first title", "/one", "one"), record(2, "agent title", "/two", "two", CLIAgent::Codex),
        record(3, "later agent title", "/three", "three", CLIAgent::Claude)},
       Kind::Title,
       "agent title"},
      {"an agent pane without a terminal title gives none, whatever the first pane has",
       {record(1, "first title", "/one", "one"), record(2, std::nullopt, "/two", "two", CLIAgent::Codex)},
       Kind::Agent,
       ""},
      {"without an agent, the terminal title of the first pane with a record",
       {record(2, "second title", "/two", "two"), record(3, "third title", "/three", "three")},
       Kind::Title,
       "second title"},
      {"the working directory of the first pane with a record",
       {record(2, std::nullopt, "/two", "two"), record(3, std::nullopt, "/three", "three")},
       Kind::Cwd,
       "/two"},
      {"the pane title of the first pane with a record, though a later one has a working directory",
       {record(2, std::nullopt, std::nullopt, "two"), record(3, std::nullopt, "/three", "three")},
       Kind::PaneTitle,
       "two"},
  };
  // One tab whose panes are 1, 2 and 3 in tree order. Any case that omits pane 1's record starts
  // from pane 2.
  const std::vector<Tab> tabs{tab(split(leaf(1), split(leaf(2), leaf(3))))};
  for (const auto& c : cases) {
    TabLabel l = tab_joins_of(tabs, RecordIndex(c.records))[0].label();
    EXPECT_EQ(l.kind, c.kind) << c.what;
    EXPECT_EQ(l.text, c.text) << c.what;
  }
}

// A leading status mark is removed only when whitespace follows it and text remains. Whitespace
// here includes a tab or a no-break space. Several leading marks go together, and any variation
// selectors or joiners after a mark go with it. A mark with no space, one after a leading space,
// one in mid-text or one with nothing after it stays. So does a symbol that is not a status mark.
TEST(TabViews, StripStatusMark) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\u2733 two words", "two words"},  {"\u2819 \u25D0 word", "word"},
      {"\u2819 \u25D1", "\u25D1"},        {"\u2819word", "\u2819word"},
      {"\u25D0\uFE0F word", "word"},      {"\u25D2\u200D\uFE0E\tword", "word"},
      {"\u2605 star", "\u2605 star"},     {"", ""},
      {" \u2819 word", " \u2819 word"},   {"\u2819 ", "\u2819 "},
      {"word \u2819 x", "word \u2819 x"}, {"\u28FF\u00A0word", "word"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_status_mark(c.in), c.out) << c.in;
}

// A prefix with an @ before the first colon is removed together with the whitespace after that
// colon. There is one exception: a rest that starts directly with digits, as in me@host:2222, is
// kept whole, though me@host: 22 gives "22". Only the first colon splits, and text with no @
// before a colon is left alone.
TEST(TabViews, StripHostPrefix) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"me@host: ~/src", "~/src"},
      {"me@host:~/src", "~/src"},
      {"me@host:2222", "me@host:2222"},
      {"me@host:", ""},
      {"me@host:   ", ""},
      {"me@host: 22", "22"},
      {"me@host:a:b", "a:b"},
      {"x:me@host", "x:me@host"},
      {"plain:title", "plain:title"},
      {"no colon", "no colon"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_host_prefix(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orvane_core::core::tab_view
