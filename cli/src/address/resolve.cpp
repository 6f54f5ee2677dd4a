/*
 * Resolves parsed tab and workspace addresses against one machine's list of workspaces. Tabs are
 * numbered from 1 across all workspaces in list order, so a tab's @ number depends on the tabs
 * listed before it; TabOrdinals computes those numbers once into a map for repeated lookups. A
 * workspace address is tried as an exact id, then as an exact name, then as an id prefix.
 * Ambiguous names or prefixes are reported along with what they matched.
 */
#include "address/resolve.h"

namespace orvane::resolve {
namespace {

using orvane_core::base::ErrorKind;
using orvane_core::base::fail;

// Texts longer than this skip the prefix search and fall straight through to NotFound.
constexpr std::size_t ID_TEXT_LENGTH = 36;

std::string join_short_ids(const std::vector<const Workspace*>& list) {
  std::string out;
  for (const Workspace* w : list) {
    if (!out.empty()) out += ", ";
    out += short_id(w->id.uuid);
  }
  return out;
}

}  // namespace

// With workspace A holding two tabs and B three, A's tabs get 1 and 2 and B's get 3, 4 and 5.
std::vector<TabEntry> tab_entries(const std::vector<Workspace>& workspaces) {
  std::vector<TabEntry> out;
  std::uint64_t ordinal = 0;
  for (const auto& w : workspaces) {
    for (const auto& t : w.tabs) out.push_back({w.id, t.id, ++ordinal});
  }
  return out;
}

std::optional<std::uint64_t> ordinal_of(const std::vector<Workspace>& workspaces, const TabId& tab) {
  for (const auto& e : tab_entries(workspaces)) {
    if (e.tab == tab) return e.ordinal;
  }
  return std::nullopt;
}

TabOrdinals::TabOrdinals(const std::vector<Workspace>& workspaces) {
  std::uint64_t ordinal = 0;
  for (const auto& w : workspaces) {
    // The counter advances even when try_emplace finds the id already present, so later tabs keep
    // the same numbers as in tab_entries.
    for (const auto& t : w.tabs) ordinals_.try_emplace(t.id, ++ordinal);
  }
}

std::optional<std::uint64_t> TabOrdinals::of(const TabId& tab) const {
  auto found = ordinals_.find(tab);
  if (found == ordinals_.end()) return std::nullopt;
  return found->second;
}

Result<std::pair<WorkspaceId, TabId>> tab(const std::vector<Workspace>& workspaces, const address::TabRef& ref) {
  // Ordinals start at 1, so @0 never matches and ends in the NotFound error.
  if (const auto* index = std::get_if<address::TabRef::Index>(&ref.ref)) {
    for (const auto& e : tab_entries(workspaces)) {
      if (e.ordinal == index->n) return std::pair{e.workspace, e.tab};
    }
    return fail(ErrorKind::NotFound, "no tab @" + std::to_string(index->n) + " — `orvane ls` shows the @ numbers");
  }
  // Ids are compared in their written lower-case form, byte for byte.
  const std::string& text = std::get<address::TabRef::Id>(ref.ref).text;
  for (const auto& w : workspaces) {
    for (const auto& t : w.tabs) {
      if (t.id.to_string() == text) return std::pair{w.id, t.id};
    }
  }
  return fail(ErrorKind::NotFound, "no tab with id " + text + " on this machine");
}

Result<const Workspace*> workspace(const std::vector<Workspace>& workspaces, const address::WorkspaceRef& ref) {
  if (const auto* id = std::get_if<address::WorkspaceRef::Id>(&ref.ref)) {
    for (const auto& w : workspaces) {
      // The pointer is into the caller's vector and stays valid only while that vector is neither
      // destroyed nor reallocated.
      if (w.id == *id) return &w;
    }
    return fail(ErrorKind::NotFound, "no workspace with id " + id->to_string() + " on this machine");
  }
  const std::string& text = std::get<address::WorkspaceRef::Name>(ref.ref).text;
  std::vector<const Workspace*> named;
  for (const auto& w : workspaces) {
    if (w.name && *w.name == text) named.push_back(&w);
  }
  // A unique exact name wins before any prefix search, so a workspace named "abc" is chosen over
  // one whose id starts with "abc".
  if (named.size() == 1) return named.front();
  if (named.size() > 1) {
    return fail(ErrorKind::InvalidInput, "'" + text + "' names " + std::to_string(named.size()) +
                                             " workspaces — address one by id (" + join_short_ids(named) + ")");
  }
  // An empty text would be a prefix of every id; it never selects by prefix,
  // so an unset variable cannot stand for "the only workspace".
  std::vector<const Workspace*> prefixed;
  if (!text.empty() && text.size() <= ID_TEXT_LENGTH) {
    for (const auto& w : workspaces) {
      if (w.id.to_string().starts_with(text)) prefixed.push_back(&w);
    }
  }
  if (prefixed.size() == 1) return prefixed.front();
  // Several matching prefixes fail as InvalidInput rather than NotFound, telling the caller to
  // type more characters.
  if (prefixed.size() > 1) {
    return fail(ErrorKind::InvalidInput, "id prefix '" + text + "' matches " + std::to_string(prefixed.size()) +
                                             " workspaces — use more characters");
  }
  return fail(ErrorKind::NotFound, "no workspace named '" + text + "' — `orvane ls` lists them");
}

std::string short_id(const orvane_core::base::Uuid& id) { return id.to_string().substr(0, 8); }

}  // namespace orvane::resolve
