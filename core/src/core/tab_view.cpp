/*
 * Joins tabs to the pane records that fill them and chooses the label each tab shows. RecordIndex
 * maps pane ids to records; tab_joins_of walks each tab's pane tree to note its first known pane,
 * its first agent pane and whether any pane is live. TabJoin::label then picks, in order, the
 * tab's name, the terminal-set title, the agent, the working directory, then the pane title.
 * strip_status_mark and strip_host_prefix trim decorations off titles.
 */
#include "orvane_core/core/tab_view.h"

#include <algorithm>

#include "orvane_core/base/unicode.h"

namespace orvane_core::core::tab_view {
namespace {

namespace unicode = base::unicode;

// U+25D0 to U+25D3, U+2733 and the whole braille block U+2800 to U+28FF.
bool is_status_glyph(char32_t c) {
  return (c >= U'\u25D0' && c <= U'\u25D3') || c == U'\u2733' || (c >= U'\u2800' && c <= U'\u28FF');
}

// Zero-width joiner and variation selectors, which attach to the glyph before them.
bool rides_with_glyph(char32_t c) { return c == U'\u200D' || (c >= U'\uFE00' && c <= U'\uFE0F'); }

// The text trimmed, when anything is left of it.
std::optional<std::string_view> given(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = unicode::trim(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

RecordIndex::RecordIndex(const std::vector<machine::PaneRecord>& records) {
  // try_emplace keeps the first record for a repeated id; the stored pointers need `records` to
  // outlive the index without reallocating.
  for (const auto& r : records) first_.try_emplace(r.id, &r);
}

const machine::PaneRecord* RecordIndex::find(std::uint64_t id) const {
  auto found = first_.find(id);
  return found == first_.end() ? nullptr : found->second;
}

std::vector<TabJoin> tab_joins_of(const std::vector<machine::Tab>& tabs, const RecordIndex& records) {
  std::vector<TabJoin> joins;
  joins.reserve(tabs.size());
  std::vector<std::uint64_t> ids;
  for (const machine::Tab& tab : tabs) {
    ids.clear();
    // `ids` is reused across tabs to keep its capacity; `panes` counts every id, including those
    // with no record.
    tab.root.collect_panes(ids);
    TabJoin join;
    join.tab = &tab;
    join.panes = ids.size();
    for (std::uint64_t id : ids) {
      const machine::PaneRecord* r = records.find(id);
      if (!r) continue;
      if (!join.first) join.first = r;
      if (!join.agent_pane && r->agent) join.agent_pane = r;
      join.live = join.live || r->live;
    }
    joins.push_back(join);
  }
  return joins;
}

namespace {

// What a label is chosen from.
struct LabelFields {
  const std::optional<std::string>* name;
  const std::optional<std::string>* osc_title;
  std::optional<cli_agent::CLIAgent> agent;
  const std::optional<std::string>* cwd;
  std::string_view title;
};

// An agent label carries no text, only the agent; nothing usable gives an empty label.
TabLabel label_of(const LabelFields& f) {
  if (auto n = given(*f.name)) return {TabLabel::Kind::Name, *n};
  if (*f.osc_title) {
    std::string_view t = strip_status_mark(unicode::trim(**f.osc_title));
    if (!t.empty()) return {TabLabel::Kind::Title, t};
  }
  if (f.agent) return {TabLabel::Kind::Agent, {}, *f.agent};
  if (auto c = given(*f.cwd)) return {TabLabel::Kind::Cwd, *c};
  std::string_view t = unicode::trim(f.title);
  if (!t.empty()) return {TabLabel::Kind::PaneTitle, t};
  return {};
}

// Stands in for a field when a tab has no record, so label_of can always dereference its pointers.
const std::optional<std::string> NONE;

}  // namespace

std::optional<cli_agent::CLIAgent> TabJoin::agent() const {
  if (agent_pane) return agent_pane->agent->agent;
  return std::nullopt;
}

TabLabel TabJoin::label() const {
  // The terminal-set title comes from the agent pane when there is one; the working directory and
  // pane title always come from the first pane.
  const machine::PaneRecord* titled = agent_pane ? agent_pane : first;
  return label_of({&tab->name, titled ? &titled->osc_title : &NONE, agent(), first ? &first->cwd : &NONE,
                   first ? std::string_view(first->title) : std::string_view()});
}

// Repeats while the text starts with a status glyph, its riders and then whitespace with something
// after: U+280B, a space and "build" gives "build", but U+280B directly followed by "build" is
// left whole.
std::string_view strip_status_mark(std::string_view text) {
  for (;;) {
    std::size_t i = 0;
    auto glyph = unicode::decode(text, i);
    if (glyph.length == 0 || !glyph.valid || !is_status_glyph(glyph.code_point)) return text;
    i += glyph.length;
    while (i < text.size()) {
      auto d = unicode::decode(text, i);
      if (!d.valid || !rides_with_glyph(d.code_point)) break;
      i += d.length;
    }
    std::string_view rest = text.substr(i);
    std::string_view after = unicode::trim_start(rest);
    if (after.size() == rest.size() || after.empty()) return text;
    text = after;
  }
}

// "user@host: ~/src" gives "~/src" and "user@host:" gives empty; "user@host:22" stays whole since
// all digits read as a port, as does text with no '@' before the colon.
std::string_view strip_host_prefix(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return text;
  if (text.substr(0, colon).find('@') == std::string_view::npos) return text;
  std::string_view rest = text.substr(colon + 1);
  if (rest.empty()) return rest;
  if (std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) return text;
  return unicode::trim_start(rest);
}

}  // namespace orvane_core::core::tab_view
