// How listings show the layout: split trees, tab labels, path leaves.

#include "output/layout.h"

#include <gtest/gtest.h>

#include "orvane_core/base/record.h"

namespace orvane::output {
namespace {

using orvane_core::core::cli_agent::CLIAgent;
using orvane_core::core::machine::Machine;
using orvane_core::core::machine::PaneNode;
using orvane_core::core::tab_view::RecordIndex;
using orvane_core::core::tab_view::TabLabel;

// A failed render is reported here and yields an empty string, so the caller's comparison fails
// instead of reading an error as text.
std::string drawn(const std::function<void(Sink&)>& write) {
  auto text = render(write);
  EXPECT_TRUE(text) << text.error().to_string();
  return text ? *text : std::string();
}

// Pane 2 has no cwd and no pane 9 exists; the trees below refer to both.
constexpr std::string_view TREE = R"({"workspaces":[],"panes":[
  {"id":1,"cwd":"/home/me/src"},{"id":2},{"id":3,"cwd":"~/x"}]})";

// value() throws on bad JSON, so a mistyped literal fails the test at once.
PaneNode node_of(std::string_view json) { return orvane_core::base::json::from_text<PaneNode>(json).value(); }

// The RecordIndex over the machine's panes is what lets render_node find a leaf's cwd; depth 1
// indents two spaces and each level adds two more.
std::string tree_text(const PaneNode& node, const Machine& machine, std::size_t depth) {
  const RecordIndex records(machine.panes);
  return drawn([&](Sink& out) { render_node(out, node, records, depth); });
}

TEST(RenderNode, SplitsWithPercentagesAndLeavesWithDirectories) {
  Machine machine = orvane_core::base::json::from_text<Machine>(TREE).value();
  PaneNode tree = node_of(R"({"Split":{"axis":"horizontal","ratio":0.5,
      "a":{"Leaf":{"pane":1}},
      "b":{"Split":{"axis":"vertical","ratio":0.125,"a":{"Leaf":{"pane":2}},"b":{"Leaf":{"pane":9}}}}}})");
  // The horizontal split at ratio 0.5 prints "h 50%" and its children one level deeper. Pane 1
  // shows its cwd after two spaces. Pane 2 (no cwd) and pane 9 (not in the machine) show only
  // their ids.
  EXPECT_EQ(tree_text(tree, machine, 1),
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
    const std::string out = tree_text(node_of(std::string(R"({"Split":{"axis":"vertical","ratio":)") + c.ratio +
                                              R"(,"a":{"Leaf":{"pane":1}},"b":{"Leaf":{"pane":2}}}})"),
                                      machine, 2);
    EXPECT_EQ(out.substr(0, out.find('\n')), std::string("    v ") + c.shown) << c.ratio;
  }
}

TEST(RenderNode, DirectoriesAreShownOnATerminal) {
  Machine machine = orvane_core::base::json::from_text<Machine>(
                        R"({"workspaces":[],"panes":[{"id":1,"cwd":"/tmp/\u001b]0;x\u0007\ndir"}]})")
                        .value();
  PaneNode leaf = orvane_core::base::json::from_text<PaneNode>(R"({"Leaf":{"pane":1}})").value();
  const RecordIndex records(machine.panes);
  // On a terminal the cwd's escape, bell and line feed are shown as text; the flag is cleared
  // before the ASSERT so a failure leaves no terminal state for later tests.
  set_terminal(true);
  auto out = render([&](Sink& sink) { render_node(sink, leaf, records, 1); });
  set_terminal(false);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "  %1  /tmp/\\e]0;x\\x07\\ndir\n");
}

// A Title with a path after "host: " shows only the last component, while "me@host:1234" stays
// whole. A label is at most 40 characters. A 41-character title of 38 x, 漢, 字 and é keeps 39 and
// gains an ellipsis. An empty label shows "-".
TEST(TabLabel, EachKindOfLabel) {
  using Kind = TabLabel::Kind;
  struct Case {
    TabLabel label;
    std::string shown;
  } cases[] = {
      {{Kind::Name, "build"}, "build"},
      {{Kind::Title, "me@host: ~/work/orvane"}, "orvane"},
      {{Kind::Title, "me@host:1234"}, "me@host:1234"},
      {{Kind::Title, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}, std::string(40, 'x')},
      {{Kind::Title, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx漢字é"}, std::string(38, 'x') + "漢…"},
      {{Kind::Agent, {}, CLIAgent::Claude}, "Claude Code"},
      {{Kind::Agent, {}, CLIAgent::QoderCLI}, "Qoder CLI"},
      {{Kind::Cwd, "/src/app/"}, "app"},
      {{Kind::PaneTitle, "zsh"}, "zsh"},
      {{}, "-"},
  };
  std::string scratch;
  // The one scratch buffer is passed to every call, so each label must be right whatever an
  // earlier call left in it.
  for (const auto& c : cases) EXPECT_EQ(tab_label(c.label, scratch), c.shown) << c.shown;
  // A long title costs what its label does.
  const std::string long_title(std::size_t{1} << 20, 'y');
  // A 1 MiB title is cut like a short one: 39 characters and the ellipsis.
  EXPECT_EQ(tab_label({Kind::Title, long_title}, scratch), std::string(39, 'y') + "…");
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
  // Trailing and repeated separators are dropped and a backslash also separates. A path made only
  // of slashes comes back unchanged, and an empty path stays empty.
  for (const auto& c : cases) EXPECT_EQ(path_leaf(c.path), c.leaf) << c.path;
}

}  // namespace
}  // namespace orvane::output
