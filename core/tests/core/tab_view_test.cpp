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

PaneNode leaf(std::uint64_t pane) { return PaneNode{machine::PaneLeaf{pane}}; }
PaneNode split(PaneNode a, PaneNode b) {
  return PaneNode{machine::PaneSplit{machine::Axis::Vertical, 0.5f, std::move(a), std::move(b)}};
}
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

TEST(TabViews, JoinTabsWithTheirPaneRecords) {
  EXPECT_TRUE(tab_views_of({}, {}).empty());

  PaneRecord shell = record(1, "zsh", false);
  shell.cwd = "/src";
  shell.osc_title = "shell title";
  PaneRecord agent = record(2, "claude", true);
  agent.agent = AgentFacts{CLIAgent::Codex, std::nullopt, std::nullopt, AgentStatus::Waiting};
  PaneRecord duplicate = record(2, "later duplicate");
  std::vector<PaneRecord> records{shell, agent, duplicate, record(9, "elsewhere", true)};

  auto views = tab_views_of(
      {tab(split(leaf(1), leaf(2))), tab(split(leaf(7), split(leaf(2), leaf(8)))), tab(leaf(5), "  named  ")}, records);
  ASSERT_EQ(views.size(), 3u);
  // Shell first, agent second: title and cwd from the shell, the rest from the agent.
  EXPECT_EQ(views[0].title, "zsh");
  EXPECT_EQ(views[0].cwd, "/src");
  EXPECT_FALSE(views[0].osc_title);  // the agent pane has none; no fallback
  EXPECT_EQ(views[0].agent, CLIAgent::Codex);
  EXPECT_EQ(views[0].status, AgentStatus::Waiting);
  EXPECT_TRUE(views[0].live);
  EXPECT_EQ(views[0].panes, 2u);
  EXPECT_EQ(views[0].label().kind, Kind::Agent);
  // Three leaves, only the middle one has a record (the earlier of two).
  EXPECT_EQ(views[1].panes, 3u);
  EXPECT_EQ(views[1].title, "claude");
  // No record at all.
  EXPECT_EQ(views[2].title, "");
  EXPECT_FALSE(views[2].live || views[2].cwd || views[2].osc_title || views[2].agent);
  EXPECT_EQ(views[2].label().kind, Kind::Name);
  EXPECT_EQ(views[2].label().text, "named");
  EXPECT_EQ(tab_views_of({tab(leaf(5))}, records)[0].label().kind, Kind::Unnamed);
}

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
    TabView v;
    v.name = c.name;
    v.osc_title = c.osc_title;
    v.cwd = c.cwd;
    v.title = c.title;
    v.agent = c.agent;
    TabLabel l = v.label();
    EXPECT_EQ(l.kind, c.kind) << c.text;
    EXPECT_EQ(l.text, c.text);
  }
}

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
