#include "output/output.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "orvane_core/base/json_write.h"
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
using orvane_core::base::Error;
using orvane_core::base::Result;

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

void show_in_place(std::string& text) {
  if (on_terminal) text = text::visible(text);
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

Error too_long_to_print() {
  return Error(orvane_core::base::ErrorKind::FileTooLarge, "the output would be longer than " + byte_size(PRINT_LIMIT));
}

namespace {

// The length of a JSON string as the writer writes it: "null" for a text
// that is not UTF-8.
std::size_t json_string_size(std::string_view text) {
  return unicode::is_valid_utf8(text) ? orvane_core::base::json::string_size(text) : 4;
}

}  // namespace

void Sink::raw(std::string_view bytes) {
  if (out_) {
    *out_ += bytes;
  } else if (!full()) {
    count(bytes.size());
  }
}

void Sink::shown(std::string_view server_text) {
  if (!on_terminal) return raw(server_text);
  if (out_) {
    *out_ += text::visible(server_text);
  } else if (!full()) {
    count(text::visible(server_text).size());
  }
}

void Sink::json_string(std::string_view text) {
  if (out_) {
    orvane_core::base::json::write_text(*out_, text);
  } else if (!full()) {
    count(json_string_size(text));
  }
}

void Sink::json_string_or_null(const std::optional<std::string>& text) {
  if (text) return json_string(*text);
  raw("null");
}

void Sink::json_u64(std::uint64_t n) {
  if (out_) {
    orvane_core::base::json::write_u64(*out_, n);
  } else {
    raw(std::to_string(n));
  }
}

void Sink::table(std::initializer_list<std::string_view> headers, const std::function<void(Rows&)>& rows) {
  const std::size_t index = tables_++;
  if (out_) {
    std::vector<std::size_t>& widths = widths_.at(index);
    append_row(*out_, headers, widths);
    Rows writing(*this, Rows::Pass::Write, widths);
    rows(writing);
    return;
  }
  std::vector<std::size_t>& widths = widths_.emplace_back();
  for (std::string_view h : headers) widths.push_back(unicode::display_width(h));
  if (full()) return;
  // Measuring counts each cell's bytes, a lower bound of what its line
  // prints, so that a table far past the limit is given up early.
  const std::size_t before = size_;
  Rows measuring(*this, Rows::Pass::Measure, widths);
  rows(measuring);
  if (full()) return;
  size_ = before;
  std::string header;
  append_row(header, headers, widths);
  count(header.size());
  Rows counting(*this, Rows::Pass::Count, widths);
  rows(counting);
}

void Rows::add(std::initializer_list<std::string_view> given) {
  if (sink_.full()) return;
  std::vector<std::string_view> cells(given);
  if (!on_terminal) return add_shown(cells);
  // Shown as `table` shows its cells, and measured as shown.
  std::vector<std::string> visible;
  visible.reserve(cells.size());
  for (std::string_view& cell : cells) cell = visible.emplace_back(text::visible(cell));
  add_shown(cells);
}

void Rows::add_shown(const std::vector<std::string_view>& cells) {
  switch (pass_) {
    case Pass::Measure:
      for (std::size_t j = 0; j < cells.size(); ++j) {
        if (j < widths_.size()) widths_[j] = std::max(widths_[j], unicode::display_width(cells[j]));
        sink_.count(unicode::trim_end(cells[j]).size());
      }
      sink_.count(1);
      return;
    case Pass::Count:
      line_.clear();
      append_row(line_, cells, widths_);
      sink_.count(line_.size());
      return;
    case Pass::Write: append_row(*sink_.out_, cells, widths_); return;
  }
}

Result<std::string> print(const std::function<void(Sink&)>& write, std::size_t limit) {
  Sink sink(limit);
  write(sink);
  if (sink.full()) return orvane_core::base::fail(too_long_to_print());
  std::string out;
  // With room for the line feed the printer may end it with.
  out.reserve(sink.size_ + 1);
  sink.out_ = &out;
  sink.tables_ = 0;
  write(sink);
  return out;
}

PaneRecords pane_records(const machine::Machine& machine) {
  PaneRecords out;
  out.reserve(machine.panes.size());
  for (const auto& record : machine.panes) out.try_emplace(record.id, &record);
  return out;
}

void render_node(Sink& out, const machine::PaneNode& node, const PaneRecords& records, std::size_t depth) {
  if (out.full()) return;
  const std::string indent(depth * 2, ' ');
  out.raw(indent);
  if (const auto* split = std::get_if<machine::PaneSplit>(&node.node)) {
    out.raw(split->axis == machine::Axis::Horizontal ? "h " : "v ");
    out.raw(percent(split->ratio));
    out.raw("%\n");
    render_node(out, *split->a, records, depth + 1);
    render_node(out, *split->b, records, depth + 1);
    return;
  }
  std::uint64_t pane = std::get<machine::PaneLeaf>(node.node).pane;
  out.raw("%" + std::to_string(pane));
  auto record = records.find(pane);
  if (record != records.end() && record->second->cwd) {
    out.raw("  ");
    out.shown(*record->second->cwd);
  }
  out.raw("\n");
}

void render_node(std::string& buffer, const machine::PaneNode& node, const machine::Machine& machine,
                 std::size_t depth) {
  const PaneRecords records = pane_records(machine);
  auto text = print([&](Sink& out) { render_node(out, node, records, depth); }, std::string::npos - 1);
  if (text) buffer += *text;
}

void agents_table(Sink& out, std::size_t count, const std::function<AgentLine(std::size_t)>& line) {
  if (count == 0) {
    out.raw("no agents running\n");
    return;
  }
  out.table({"PANE", "AGENT", "STATUS", "MESSAGE"}, [&](Rows& rows) {
    for (std::size_t i = 0; i < count; ++i) {
      const AgentLine l = line(i);
      rows.add({"%" + std::to_string(l.pane_id), l.agent ? variant_name_lower(*l.agent) : "-",
                variant_name_lower(l.status), l.message ? std::string_view(*l.message) : "-"});
    }
  });
}

std::string agents_table(const std::vector<AgentLine>& lines) {
  auto text = print([&](Sink& out) { agents_table(out, lines.size(), [&](std::size_t i) { return lines[i]; }); },
                    std::string::npos - 1);
  return text ? std::move(*text) : std::string();
}

std::string tab_label(const tab_view::TabView& view) { return tab_label(view.label()); }

std::string tab_label(const tab_view::TabLabel& label) {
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
