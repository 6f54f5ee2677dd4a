#pragma once
// Text builders for what `orvane` shows people: aligned tables measured in
// terminal columns, split trees, the agents table and tab labels. They only
// build text; printing is the writer's.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvane_core/base/error.h"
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
// The same done to a text of our own making, which is rewritten only where
// it is shown otherwise: a long one is not copied to be printed as it is.
void show_in_place(std::string& text);

// A byte count as messages give it: whole mebibytes as "N MiB", else
// "N bytes".
std::string byte_size(std::size_t bytes);

// Every line ends in a line feed and carries no trailing white space. Cells
// are shown (above) and measured as shown.
std::string table(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);
// Appends one line: cells left-aligned to `widths`, two spaces apart.
void render_row(std::string& buffer, const std::vector<std::string>& cells, const std::vector<std::size_t>& widths);

// What one report prints at most, counted as printed (escapes included).
inline constexpr std::size_t PRINT_LIMIT = std::size_t{64} << 20;
// The failure of a report that would print more.
orvane_core::base::Error too_long_to_print();

class Rows;

// Where a printed form is written. `print` runs the code that writes it
// twice: first only counting what it would print, then, within the limit,
// into a text of exactly that size. A listing so holds no more than what it
// prints, and one past the limit fails before any of it is built.
class Sink {
 public:
  // Bytes as they are.
  void raw(std::string_view bytes);
  // Text from a server, as `shown` gives it.
  void shown(std::string_view server_text);
  // A JSON string, written as the JSON writer does: null for a text that is
  // not UTF-8.
  void json_string(std::string_view text);
  void json_string_or_null(const std::optional<std::string>& text);
  void json_u64(std::uint64_t n);
  // A table, as `table` renders it: `rows` adds the rows, and is called once
  // to measure the columns and once to count or to write.
  void table(std::initializer_list<std::string_view> headers, const std::function<void(Rows&)>& rows);
  // Past the limit: nothing more is counted, and the form fails.
  bool full() const { return size_ > limit_; }

 private:
  friend class Rows;
  friend orvane_core::base::Result<std::string> print(const std::function<void(Sink&)>& write, std::size_t limit);
  explicit Sink(std::size_t limit) : limit_(limit) {}
  void count(std::size_t n) { size_ += n; }

  std::string* out_ = nullptr;  // null while counting
  std::size_t size_ = 0;
  std::size_t limit_;
  // The column widths of each table, measured while counting.
  std::vector<std::vector<std::size_t>> widths_;
  std::size_t tables_ = 0;
};

// The rows of one table of a Sink.
class Rows {
 public:
  void add(std::initializer_list<std::string_view> cells);

 private:
  friend class Sink;
  enum class Pass { Measure, Count, Write };
  Rows(Sink& sink, Pass pass, std::vector<std::size_t>& widths) : sink_(sink), pass_(pass), widths_(widths) {}
  void add_shown(const std::vector<std::string_view>& cells);

  Sink& sink_;
  Pass pass_;
  std::vector<std::size_t>& widths_;
  std::string line_;
};

// The form `write` writes, or the failure when it would print more than
// `limit` bytes.
orvane_core::base::Result<std::string> print(const std::function<void(Sink&)>& write, std::size_t limit = PRINT_LIMIT);

// The first record of each pane, by id.
using PaneRecords = std::unordered_map<std::uint64_t, const orvane_core::core::machine::PaneRecord*>;
PaneRecords pane_records(const orvane_core::core::machine::Machine& machine);

// Writes a split tree, indented two spaces per level of `depth`; the
// directories are shown (above).
void render_node(Sink& out, const orvane_core::core::machine::PaneNode& node, const PaneRecords& records,
                 std::size_t depth);
// The same appended to a text.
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
// The table of `count` lines, line i as `line(i)` gives it.
void agents_table(Sink& out, std::size_t count, const std::function<AgentLine(std::size_t)>& line);

std::string tab_label(const orvane_core::core::tab_view::TabView& view);
std::string tab_label(const orvane_core::core::tab_view::TabLabel& label);

// The last component of a path, as lists show it.
std::string path_leaf(std::string_view path);

}  // namespace orvane::output
