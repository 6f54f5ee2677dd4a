/*
 * Renders layout pieces for listings. render_node writes a pane split tree into a Sink by
 * recursion, tab_label picks the short text a tab is shown by, and path_leaf cuts a path to its
 * last component. The views returned point into the label, the path or a caller-provided scratch
 * string, so they are valid only as long as those are.
 */
#include "output/layout.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "orvane_core/base/unicode.h"

namespace orvane::output {
namespace {

namespace unicode = orvane_core::base::unicode;
namespace machine = orvane_core::core::machine;
namespace cli_agent = orvane_core::core::cli_agent;
namespace tab_view = orvane_core::core::tab_view;

// A title longer than this many characters is cut to one fewer, plus an ellipsis.
constexpr std::size_t LABEL_LIMIT = 40;

// Percent of a split ratio: the product taken in single precision, rounded
// to the nearest whole number with ties to even.
std::string percent(float ratio) {
  float p = ratio * 100.0f;
  if (std::isnan(p)) return "NaN";
  if (std::isinf(p)) return p > 0 ? "inf" : "-inf";
  // A ratio of 0.5 prints 50; a product of exactly 62.5 prints 62, and 63.5 prints 64.
  return fmt::format("{:.0f}", std::nearbyint(p));
}

}  // namespace

void render_node(Sink& out, const machine::PaneNode& node, const tab_view::RecordIndex& records, std::size_t depth) {
  // A failed sink stops the recursion at once, so a tree past the print limit does no further
  // work.
  if (out.failed()) return;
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
  const machine::PaneRecord* record = records.find(pane);
  // A pane with no record, or with no known directory, prints only its id.
  if (record && record->cwd) {
    out.raw("  ");
    out.shown(*record->cwd);
  }
  out.raw("\n");
}

std::string_view tab_label(const tab_view::TabLabel& label, std::string& scratch) {
  switch (label.kind) {
    case tab_view::TabLabel::Kind::Name:
    case tab_view::TabLabel::Kind::PaneTitle: return label.text;
    case tab_view::TabLabel::Kind::Title: {
      std::string_view title = tab_view::strip_host_prefix(label.text);
      if (title.starts_with('/') || title.starts_with('~')) return path_leaf(title);
      // Only as far as the cut: a long title costs no more than a short one.
      std::size_t offset = 0;
      std::size_t count = 0;
      std::size_t cut = 0;
      // With a limit of 40, cut records the byte offset where the 40th character starts. The loop
      // stops once a 41st character is counted, so a title of exactly 40 characters is kept whole.
      while (offset < title.size() && count <= LABEL_LIMIT) {
        if (count == LABEL_LIMIT - 1) cut = offset;
        // An invalid byte still advances the offset by one, so the loop always moves forward.
        offset += std::max<std::size_t>(unicode::decode(title, offset).length, 1);
        ++count;
      }
      if (count <= LABEL_LIMIT) return title;
      scratch.assign(title.substr(0, cut));
      scratch += "…";
      return scratch;
    }
    case tab_view::TabLabel::Kind::Agent: return cli_agent::display_name(label.agent);
    case tab_view::TabLabel::Kind::Cwd: return path_leaf(label.text);
    case tab_view::TabLabel::Kind::Unnamed: break;
  }
  return "-";
}

std::string_view path_leaf(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
  auto sep = rest.find_last_of("/\\");
  std::string_view piece = sep == std::string_view::npos ? rest : rest.substr(sep + 1);
  // An empty path, or one made only of separators, is returned unchanged.
  if (piece.empty()) return path;
  return piece;
}

}  // namespace orvane::output
