/*
 * Walks pane layout trees and defines the JSON codec for Attachment. A PaneNode holds either a
 * leaf with a pane id or a split with two children, a and b. collect_panes and contains visit the
 * tree with an explicit stack of node pointers rather than recursion. The codec reads and writes
 * Attachment through its record declaration, and its debug text hides the token.
 */
#include "orvane_core/core/machine.h"

namespace orvane_core::core::machine {

float half() { return 0.5f; }

void PaneNode::collect_panes(std::vector<std::uint64_t>& out) const {
  // Iterative, so that a deep tree cannot exhaust the stack.
  std::vector<const PaneNode*> pending{this};
  while (!pending.empty()) {
    const PaneNode* n = pending.back();
    pending.pop_back();
    if (const auto* leaf = std::get_if<PaneLeaf>(&n->node)) {
      out.push_back(leaf->pane);
    } else {
      const auto& split = std::get<PaneSplit>(n->node);
      // b is pushed before a so that a is popped first: panes of a's subtree come out before those
      // of b, in the same order a recursive walk would give.
      pending.push_back(&*split.b);
      pending.push_back(&*split.a);
    }
  }
}

bool PaneNode::contains(std::uint64_t pane) const {
  std::vector<const PaneNode*> pending{this};
  while (!pending.empty()) {
    const PaneNode* n = pending.back();
    pending.pop_back();
    if (const auto* leaf = std::get_if<PaneLeaf>(&n->node)) {
      if (leaf->pane == pane) return true;
    } else {
      const auto& split = std::get<PaneSplit>(n->node);
      pending.push_back(&*split.b);
      pending.push_back(&*split.a);
    }
  }
  return false;
}

ORVANE_ONE_OF_DEFINITIONS(LayoutDelta);

}  // namespace orvane_core::core::machine

namespace orvane_core::base::json {

using core::machine::Attachment;

Status Codec<Attachment>::read(const Value& v, Attachment& out, const ReadContext& cx) {
  constexpr const auto& decl = record_decl<Attachment>;
  return read_record(v, out, cx, decl, RecordName{decl.name, {}});
}

bool Codec<Attachment>::read(Reader& r, Attachment& out) {
  constexpr const auto& decl = record_decl<Attachment>;
  return read_record(r, out, decl, RecordName{decl.name, {}});
}

void Codec<Attachment>::write(Writer& w, const Attachment& a) {
  constexpr const auto& decl = record_decl<Attachment>;
  write_record(w, a, decl);
}

void Codec<Attachment>::debug(std::string& out, const Attachment& a) {
  out += "Attachment { token: ";
  // Only whether the token is empty is shown; any non-empty token prints as the same placeholder.
  out += a.token.empty() ? "\"\"" : "\"<redacted>\"";
  out += ", hostname: ";
  debug::append_quoted(out, a.hostname);
  out += ", since: ";
  write_u64(out, a.since);
  out += " }";
}

}  // namespace orvane_core::base::json
