#pragma once
// Text builders for what `orvane` shows people: aligned tables measured in
// terminal columns, split trees, the agents table and tab labels. They only
// build text; printing is the writer's.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_core/core/cli_agent.h"
#include "orvane_core/core/machine.h"
#include "orvane_core/core/tab_view.h"

namespace orvane::output {

// Text from a server as the report shows it. On a terminal its control
// characters are made visible (text::visible), so that a name cannot clear
// the screen, retitle the window or forge a line of its own; anywhere else
// it goes byte for byte. Main settles once whether reports go to a terminal.
void set_terminal(bool terminal);
std::string shown(std::string_view server_text);

// A byte count as messages give it: whole mebibytes as "N MiB", else
// "N bytes".
std::string byte_size(std::size_t bytes);

// Every line ends in a line feed and carries no trailing white space. Cells
// are shown (above) and measured as shown.
std::string table(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);
// Appends one line: cells left-aligned to `widths`, two spaces apart.
void render_row(std::string& buffer, const std::vector<std::string>& cells, const std::vector<std::size_t>& widths);

// The same table built row by row, for lists that may be long: the cells are
// kept back to back in one text, so the table costs little more than what it
// prints.
class Table {
 public:
  explicit Table(std::vector<std::string> headers);
  void add(std::initializer_list<std::string_view> cells);
  bool empty() const { return row_ends_.empty(); }
  // Renders the table, and lets go of the cells as it does.
  std::string take_text();

 private:
  std::vector<std::string> headers_;
  std::vector<std::size_t> widths_;
  std::string cells_;
  // Where each cell ends in `cells_`, and how many cells precede the end of
  // each row.
  std::vector<std::size_t> cell_ends_;
  std::vector<std::size_t> row_ends_;
};

// Appends a split tree, indented two spaces per level of `depth`; the
// directories are shown (above).
void render_node(std::string& buffer, const orvane_core::core::machine::PaneNode& node,
                 const orvane_core::core::machine::Machine& machine, std::size_t depth);

// One line of the agents table.
struct AgentLine {
  std::uint64_t pane_id = 0;
  std::optional<orvane_core::core::cli_agent::CLIAgent> agent;
  orvane_core::core::cli_agent::AgentStatus status = orvane_core::core::cli_agent::AgentStatus::Idle;
  std::optional<std::string> message;
};
std::string agents_table(const std::vector<AgentLine>& lines);

// Any list of pane agent states (pane_id, agent, state.status, state.message).
template <class States>
std::string agents_table(const States& states) {
  std::vector<AgentLine> lines;
  for (const auto& s : states) lines.push_back({s.pane_id, s.agent, s.state.status, s.state.message});
  return agents_table(lines);
}

std::string tab_label(const orvane_core::core::tab_view::TabView& view);

// The last component of a path, as lists show it.
std::string path_leaf(std::string_view path);

}  // namespace orvane::output
