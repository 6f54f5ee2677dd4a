#pragma once
// Addresses of panes (%42), tabs (@7 or a full tab id) and workspaces (id,
// name or id prefix), and the defaults a call takes from its shell.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "orvane_core/base/error.h"
#include "orvane_core/core/session.h"

namespace orvane::address {

using orvane_core::base::Result;
using orvane_core::core::session::WorkspaceId;

// What a call inherits from the shell it runs in. A variable that is unset,
// empty or not valid Unicode leaves its field absent.
struct Context {
  std::optional<std::string> env_pane;        // orvane_PANE
  std::optional<std::string> env_ws;          // orvane_WS
  std::optional<std::string> env_config_dir;  // orvane_CONFIG_DIR

  static Context from_env();
};

namespace tab_ref {
struct Index {
  std::uint64_t n = 0;
};
struct Id {
  std::string text;
};  // 36 characters, as written
}  // namespace tab_ref

struct TabRef {
  using Index = tab_ref::Index;
  using Id = tab_ref::Id;
  std::variant<Index, Id> ref;
};

namespace workspace_ref {
struct Name {
  std::string text;
};
}  // namespace workspace_ref

struct WorkspaceRef {
  using Id = WorkspaceId;
  using Name = workspace_ref::Name;
  std::variant<Id, Name> ref;
};

Result<std::uint64_t> parse_pane(std::string_view text);
Result<TabRef> parse_tab(std::string_view text);
WorkspaceRef parse_workspace(std::string_view text);

// The pane of the calling shell.
Result<std::uint64_t> pane_from_env(const Context& context);

// The error for a call that needs the calling shell's pane or workspace
// outside one.
orvane_core::base::Error not_in_shell();

}  // namespace orvane::address
