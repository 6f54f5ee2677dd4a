#pragma once
// Finding what a tab or workspace address names in a machine's layout.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "address/address.h"
#include "orvane_core/base/uuid.h"
#include "orvane_core/core/machine.h"

namespace orvane::resolve {

using orvane_core::base::Result;
using orvane_core::core::machine::TabId;
using orvane_core::core::machine::Workspace;
using orvane_core::core::session::WorkspaceId;

// One tab with its machine-wide number.
struct TabEntry {
  WorkspaceId workspace;
  TabId tab;
  std::uint64_t ordinal = 0;
};

// Tabs numbered from 1 across the workspaces, in list order.
std::vector<TabEntry> tab_entries(const std::vector<Workspace>& workspaces);
std::optional<std::uint64_t> ordinal_of(const std::vector<Workspace>& workspaces, const TabId& tab);
// The same for many tabs: every number looked up without walking the list
// again (the first tab with an id gives its number, as in ordinal_of).
class TabOrdinals {
 public:
  explicit TabOrdinals(const std::vector<Workspace>& workspaces);
  std::optional<std::uint64_t> of(const TabId& tab) const;

 private:
  std::map<TabId, std::uint64_t> ordinals_;
};
Result<std::pair<WorkspaceId, TabId>> tab(const std::vector<Workspace>& workspaces, const address::TabRef& ref);
// The workspace named; it lives in `workspaces`.
Result<const Workspace*> workspace(const std::vector<Workspace>& workspaces, const address::WorkspaceRef& ref);
// The first 8 characters of the id's text form.
std::string short_id(const orvane_core::base::Uuid& id);

}  // namespace orvane::resolve
