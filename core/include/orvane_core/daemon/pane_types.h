#pragma once
// The records that travel inside pane messages and belong to no other
// vocabulary: a pane's size, the spawn request with its restore field, and the
// server's account of itself.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvane_core/base/record.h"
#include "orvane_core/daemon/shell_spec.h"

namespace orvane_core::daemon::protocol {

// A pane's terminal size, in cells and in pixels per cell.
struct WinSize {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::uint16_t cell_w = 0;
  std::uint16_t cell_h = 0;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<WinSize>("WinSize", field("cols", &WinSize::cols), field("rows", &WinSize::rows),
                                       field("cell_w", &WinSize::cell_w), field("cell_h", &WinSize::cell_h));
  }
  friend bool operator==(const WinSize&, const WinSize&) = default;
};

// Which earlier pane a new one takes the place of, and what it shows first.
struct RestoreFrom {
  std::uint64_t pane_id = 0;
  std::optional<std::string> banner;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<RestoreFrom>("RestoreFrom", field("pane_id", &RestoreFrom::pane_id),
                                           field("banner", &RestoreFrom::banner));
  }
};

// A request for a new pane. Which frame carries it depends on which of the
// optional parts are set (see ClientMsg).
struct OwnedSpawn {
  std::optional<std::filesystem::path> cwd;
  WinSize size;
  std::optional<ShellSpec> shell;
  std::optional<std::string> owner;
  // Plain text, not a workspace id.
  std::optional<std::string> workspace;
  std::optional<RestoreFrom> restore;
  bool allow_remote_clipboard_write = false;

  static constexpr auto json_record() {
    using base::json::field;
    using S = OwnedSpawn;
    return base::json::record<S>("OwnedSpawn", field("cwd", &S::cwd), field("size", &S::size),
                                 field("shell", &S::shell), field("owner", &S::owner),
                                 field("workspace", &S::workspace), field("restore", &S::restore),
                                 field("allow_remote_clipboard_write", &S::allow_remote_clipboard_write));
  }
};

// What a server says about itself; a reply at all is the sign that it runs.
struct DaemonVersion {
  std::uint32_t protocol = 0;
  std::string build;
  std::vector<std::string> features;
  std::string instance;

  static constexpr auto json_record() {
    using base::json::field;
    using V = DaemonVersion;
    return base::json::record<V>("DaemonVersion", field("protocol", &V::protocol),
                                 field("build", &V::build).or_default(), field("features", &V::features).or_default(),
                                 field("instance", &V::instance).or_default());
  }
};

}  // namespace orvane_core::daemon::protocol
