#include "output/output.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "orvane_core/base/record.h"
#include "orvane_core/base/unicode.h"
#include "text/ascii.h"
#include "text/visible.h"

namespace orvane::output {

std::string byte_size(std::size_t bytes) {
  if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}
namespace {

namespace unicode = orvane_core::base::unicode;
namespace machine = orvane_core::core::machine;
namespace cli_agent = orvane_core::core::cli_agent;
namespace tab_view = orvane_core::core::tab_view;

constexpr std::size_t LABEL_LIMIT = 40;

bool on_terminal = false;

template <class Enum>
std::string variant_name_lower(Enum value) {
  std::string debug;
  orvane_core::base::json::debug(debug, value);
  return text::ascii_lower(debug);
}

// Percent of a split ratio: the product taken in single precision, rounded
// to the nearest whole number with ties to even.
std::string percent(float ratio) {
  float p = ratio * 100.0f;
  if (std::isnan(p)) return "NaN";
  if (std::isinf(p)) return p > 0 ? "inf" : "-inf";
  return fmt::format("{:.0f}", std::nearbyint(p));
}

}  // namespace

void set_terminal(bool terminal) { on_terminal = terminal; }

std::string shown(std::string_view server_text) {
  return on_terminal ? text::visible(server_text) : std::string(server_text);
}

namespace {

// One line of cells, appended to `buffer` in place: the trailing white space
// is cut off the buffer's end afterwards.
template <class Cells>
void append_row(std::string& buffer, const Cells& cells, const std::vector<std::size_t>& widths) {
  const std::size_t start = buffer.size();
  std::size_t j = 0;
  for (std::string_view cell : cells) {
    if (j > 0) buffer += "  ";
    buffer += cell;
    if (j < widths.size()) {
      std::size_t w = unicode::display_width(cell);
      if (w < widths[j]) buffer.append(widths[j] - w, ' ');
    }
    ++j;
  }
  const std::string_view line(buffer.data() + start, buffer.size() - start);
  buffer.resize(start + unicode::trim_end(line).size());
  buffer += '\n';
}

}  // namespace

std::string table(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
  // Our own cells hold no control characters, so every cell can go through
  // `shown`; the columns are then as wide as what the terminal displays.
  std::vector<std::vector<std::string>> cells;
  if (on_terminal) {
    cells.reserve(rows.size());
    for (const auto& row : rows) {
      std::vector<std::string>& out = cells.emplace_back();
      for (const auto& cell : row) out.push_back(text::visible(cell));
    }
  }
  const std::vector<std::vector<std::string>>& lines = on_terminal ? cells : rows;

  std::vector<std::size_t> widths;
  for (const auto& h : headers) widths.push_back(unicode::display_width(h));
  for (const auto& row : lines) {
    for (std::size_t j = 0; j < row.size() && j < widths.size(); ++j) {
      widths[j] = std::max(widths[j], unicode::display_width(row[j]));
    }
  }
  std::string out;
  render_row(out, headers, widths);
  for (const auto& row : lines) render_row(out, row, widths);
  return out;
}

void render_row(std::string& buffer, const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
  append_row(buffer, cells, widths);
}

Table::Table(std::vector<std::string> headers) : headers_(std::move(headers)) {
  for (const auto& h : headers_) widths_.push_back(unicode::display_width(h));
}

void Table::add(std::initializer_list<std::string_view> cells) {
  std::size_t j = 0;
  for (std::string_view given : cells) {
    // Shown as `table` shows its cells, and measured as shown.
    const std::string visible = on_terminal ? text::visible(given) : std::string();
    const std::string_view cell = on_terminal ? std::string_view(visible) : given;
    if (j < widths_.size()) widths_[j] = std::max(widths_[j], unicode::display_width(cell));
    cells_ += cell;
    cell_ends_.push_back(cells_.size());
    ++j;
  }
  row_ends_.push_back(cell_ends_.size());
}

std::string Table::take_text() {
  std::string out;
  append_row(out, headers_, widths_);
  std::vector<std::string_view> row;
  std::size_t cell = 0, begin = 0;
  for (std::size_t end_of_row : row_ends_) {
    row.clear();
    for (; cell < end_of_row; ++cell) {
      row.emplace_back(cells_.data() + begin, cell_ends_[cell] - begin);
      begin = cell_ends_[cell];
    }
    append_row(out, row, widths_);
  }
  std::string().swap(cells_);
  std::vector<std::size_t>().swap(cell_ends_);
  std::vector<std::size_t>().swap(row_ends_);
  return out;
}

void render_node(std::string& buffer, const machine::PaneNode& node, const machine::Machine& machine,
                 std::size_t depth) {
  std::string indent(depth * 2, ' ');
  if (const auto* split = std::get_if<machine::PaneSplit>(&node.node)) {
    buffer += indent;
    buffer += split->axis == machine::Axis::Horizontal ? "h " : "v ";
    buffer += percent(split->ratio);
    buffer += "%\n";
    render_node(buffer, *split->a, machine, depth + 1);
    render_node(buffer, *split->b, machine, depth + 1);
    return;
  }
  std::uint64_t pane = std::get<machine::PaneLeaf>(node.node).pane;
  buffer += indent + "%" + std::to_string(pane);
  auto record = std::find_if(machine.panes.begin(), machine.panes.end(), [&](const auto& p) { return p.id == pane; });
  if (record != machine.panes.end() && record->cwd) buffer += "  " + shown(*record->cwd);
  buffer += '\n';
}

std::string agents_table(const std::vector<AgentLine>& lines) {
  if (lines.empty()) return "no agents running\n";
  std::vector<std::vector<std::string>> rows;
  for (const auto& l : lines) {
    rows.push_back({"%" + std::to_string(l.pane_id), l.agent ? variant_name_lower(*l.agent) : "-",
                    variant_name_lower(l.status), l.message.value_or("-")});
  }
  return table({"PANE", "AGENT", "STATUS", "MESSAGE"}, rows);
}

std::string tab_label(const tab_view::TabView& view) {
  tab_view::TabLabel label = view.label();
  switch (label.kind) {
    case tab_view::TabLabel::Kind::Name:
    case tab_view::TabLabel::Kind::PaneTitle: return std::string(label.text);
    case tab_view::TabLabel::Kind::Title: {
      std::string_view title = tab_view::strip_host_prefix(label.text);
      if (title.starts_with('/') || title.starts_with('~')) return path_leaf(title);
      std::size_t offset = 0;
      std::size_t count = 0;
      std::size_t cut = 0;
      while (offset < title.size()) {
        if (count == LABEL_LIMIT - 1) cut = offset;
        offset += unicode::decode(title, offset).length;
        ++count;
      }
      if (count <= LABEL_LIMIT) return std::string(title);
      return std::string(title.substr(0, cut)) + "…";
    }
    case tab_view::TabLabel::Kind::Agent: return std::string(cli_agent::display_name(label.agent));
    case tab_view::TabLabel::Kind::Cwd: return path_leaf(label.text);
    case tab_view::TabLabel::Kind::Unnamed: break;
  }
  return "-";
}

std::string path_leaf(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
  auto sep = rest.find_last_of("/\\");
  std::string_view piece = sep == std::string_view::npos ? rest : rest.substr(sep + 1);
  if (piece.empty()) return std::string(path);
  return std::string(piece);
}

}  // namespace orvane::output
