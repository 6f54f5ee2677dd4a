#include "output/output.h"

#include <gtest/gtest.h>

#include "orvane_core/base/record.h"

namespace orvane::output {
namespace {

using orvane_core::core::cli_agent::AgentStatus;
using orvane_core::core::cli_agent::CLIAgent;
using orvane_core::core::machine::Machine;
using orvane_core::core::machine::PaneNode;
using orvane_core::core::tab_view::TabView;

TEST(Table, ColumnsAreMeasuredInTerminalColumns) {
  // 漢字 takes four columns, "é" as e and a combining accent one, the emoji two.
  std::string text = table({"A", "NAME", "END"}, {{"漢字", "e\u0301", "x"}, {"🙂", "wide漢", "y"}, {"a", "b"}});
  EXPECT_EQ(text,
            "A     NAME    END\n"
            "漢字  e\u0301       x\n"
            "🙂    wide漢  y\n"
            "a     b\n");
}

TEST(Table, NarrowRowsArePaddedAndNoLineEndsInBlanks) {
  EXPECT_EQ(table({"SERVER", ""}, {}), "SERVER\n");
  EXPECT_EQ(table({"SERVER", ""}, {{"pid", "42"}, {"socket", ""}}),
            "SERVER\n"
            "pid     42\n"
            "socket\n");
  // A last cell ending in Unicode white space is trimmed on its line but
  // still widens its column; cells past the last header go unpadded.
  EXPECT_EQ(table({"A", "B"}, {{"x", "y\u3000 "}, {"x", "y", "extra", "more"}}),
            "A  B\n"
            "x  y\n"
            "x  y     extra  more\n");
}

// A printed form is counted before it is written: the count is exactly what
// is written, escapes, shown cells and padding included, so a form of
// exactly the limit prints and one byte more fails before it is built.
TEST(Print, CountsExactlyWhatItWritesAndRefusesPastTheLimit) {
  const std::vector<std::string> texts = {"plain", "q\"b\\s\n\t\x01\x7f", "\xff\xfe not UTF-8", "漢字é", ""};
  auto write = [&](Sink& out) {
    out.raw("[");
    for (const auto& t : texts) {
      out.json_string(t);
      out.json_u64(t.size());
      out.shown(t);
    }
    out.json_string_or_null(std::nullopt);
    out.raw("]\n");
    out.table({"A", "NAME", "END"}, [&](Rows& rows) {
      rows.add({"漢字", "e\u0301", "x"});
      rows.add({"🙂", "wide漢", "y\u3000 "});
      rows.add({"a", "", ""});
    });
  };
  for (bool terminal : {false, true}) {
    set_terminal(terminal);
    auto whole = print(write);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->ends_with(
        table({"A", "NAME", "END"}, {{"漢字", "e\u0301", "x"}, {"🙂", "wide漢", "y\u3000 "}, {"a", "", ""}})));
    EXPECT_TRUE(print(write, whole->size()));
    auto over = print(write, whole->size() - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().to_string(), "the output would be longer than 64 MiB");
  }
  set_terminal(false);
  std::string json;
  ASSERT_FALSE(orvane_core::base::json::write(json, orvane_core::base::json::Value::string(texts[2])));
  EXPECT_EQ(json, "null");
}

TEST(RenderRow, AppendsOneLine) {
  std::string buffer = "before\n";
  render_row(buffer, {"ab", "c"}, {4, 3});
  EXPECT_EQ(buffer, "before\nab    c\n");
}

constexpr std::string_view TREE = R"({"workspaces":[],"panes":[
  {"id":1,"cwd":"/home/me/src"},{"id":2},{"id":3,"cwd":"~/x"}]})";

PaneNode node_of(std::string_view json) { return orvane_core::base::json::from_text<PaneNode>(json).value(); }

TEST(RenderNode, SplitsWithPercentagesAndLeavesWithDirectories) {
  Machine machine = orvane_core::base::json::from_text<Machine>(TREE).value();
  PaneNode tree = node_of(R"({"Split":{"axis":"horizontal","ratio":0.5,
      "a":{"Leaf":{"pane":1}},
      "b":{"Split":{"axis":"vertical","ratio":0.125,"a":{"Leaf":{"pane":2}},"b":{"Leaf":{"pane":9}}}}}})");
  std::string out = "x\n";
  render_node(out, tree, machine, 1);
  EXPECT_EQ(out,
            "x\n"
            "  h 50%\n"
            "    %1  /home/me/src\n"
            "    v 12%\n"
            "      %2\n"
            "      %9\n");
}

TEST(RenderNode, HalfwayPercentagesGoToTheEvenNeighbour) {
  Machine machine;
  struct Case {
    const char* ratio;
    const char* shown;
  } cases[] = {{"0.125", "12%"}, {"0.375", "38%"}, {"0.625", "62%"}, {"0.3333", "33%"}, {"1", "100%"}, {"0", "0%"}};
  for (const auto& c : cases) {
    std::string out;
    render_node(out,
                node_of(std::string(R"({"Split":{"axis":"vertical","ratio":)") + c.ratio +
                        R"(,"a":{"Leaf":{"pane":1}},"b":{"Leaf":{"pane":2}}}})"),
                machine, 2);
    EXPECT_EQ(out.substr(0, out.find('\n')), std::string("    v ") + c.shown) << c.ratio;
  }
}

TEST(AgentsTable, LowerCaseNamesAndDashesForWhatIsMissing) {
  EXPECT_EQ(agents_table(std::vector<AgentLine>{}), "no agents running\n");
  std::vector<AgentLine> lines{{3, CLIAgent::OhMyPi, AgentStatus::Waiting, "needs input"},
                               {12, std::nullopt, AgentStatus::Idle, std::nullopt},
                               {4, CLIAgent::QoderCLI, AgentStatus::Done, ""}};
  EXPECT_EQ(agents_table(lines),
            "PANE  AGENT     STATUS   MESSAGE\n"
            "%3    ohmypi    waiting  needs input\n"
            "%12   -         idle     -\n"
            "%4    qodercli  done\n");
}

TabView view() {
  TabView v;
  v.panes = 1;
  return v;
}

TEST(TabLabel, EachKindOfLabel) {
  TabView named = view();
  named.name = " build ";
  named.osc_title = "ignored";
  EXPECT_EQ(tab_label(named), "build");

  TabView titled = view();
  titled.osc_title = "me@host: ~/work/orvane";
  EXPECT_EQ(tab_label(titled), "orvane");
  titled.osc_title = "me@host:1234";
  EXPECT_EQ(tab_label(titled), "me@host:1234");
  titled.osc_title = std::string(40, 'x');
  EXPECT_EQ(tab_label(titled), std::string(40, 'x'));
  titled.osc_title = std::string(38, 'x') + "漢字é";
  EXPECT_EQ(tab_label(titled), std::string(38, 'x') + "漢…");

  TabView agent = view();
  agent.agent = CLIAgent::Claude;
  agent.cwd = "/src/app";
  EXPECT_EQ(tab_label(agent), "Claude Code");
  agent.agent = CLIAgent::QoderCLI;
  EXPECT_EQ(tab_label(agent), "Qoder CLI");

  TabView in_dir = view();
  in_dir.cwd = "/src/app/";
  EXPECT_EQ(tab_label(in_dir), "app");

  TabView pane_title = view();
  pane_title.title = " zsh ";
  EXPECT_EQ(tab_label(pane_title), "zsh");

  EXPECT_EQ(tab_label(view()), "-");
}

TEST(PathLeaf, LastComponent) {
  struct Case {
    std::string path;
    std::string leaf;
  } cases[] = {{"/home/me/src/", "src"},
               {"C:\\work\\app", "app"},
               {"~", "~"},
               {"/", "/"},
               {"", ""},
               {"a//b///", "b"},
               {"//", "//"},
               {"plain", "plain"}};
  for (const auto& c : cases) EXPECT_EQ(path_leaf(c.path), c.leaf) << c.path;
}

}  // namespace
}  // namespace orvane::output
