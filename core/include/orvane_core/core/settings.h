#pragma once
// The settings record read from config.json, its nested records and its
// loader. The desktop application writes that file; this system only reads
// it, and keeps a copy aside when it cannot be parsed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "orvane_core/base/record.h"
#include "orvane_core/base/uuid_codec.h"
#include "orvane_core/core/lenient.h"
#include "orvane_core/core/settings_enums.h"
#include "orvane_core/core/ssh_profile.h"

namespace orvane_core::core::config {

struct ShellConfig {
  std::string program;
  std::vector<std::string> args;

  friend bool operator==(const ShellConfig&, const ShellConfig&) = default;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<ShellConfig>("ShellConfig", field("program", &ShellConfig::program),
                                           field("args", &ShellConfig::args).or_default());
  }
};

struct CustomShell {
  std::string label;
  std::string program;
  std::vector<std::string> args;

  friend bool operator==(const CustomShell&, const CustomShell&) = default;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<CustomShell>("CustomShell", field("label", &CustomShell::label).or_default(),
                                           field("program", &CustomShell::program).or_default(),
                                           field("args", &CustomShell::args).or_default());
  }
};

struct WorkingDirectory {
  WdStrategy strategy = WdStrategy::Inherit;
  std::string path;

  friend bool operator==(const WorkingDirectory&, const WorkingDirectory&) = default;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<WorkingDirectory>(
        "WorkingDirectory",
        field("strategy", &WorkingDirectory::strategy).or_default().reads_with(de_lenient<WdStrategy>),
        field("path", &WorkingDirectory::path).or_default());
  }
};

struct ProfileUsage {
  std::uint32_t count = 0;
  std::uint64_t last_used = 0;

  friend bool operator==(const ProfileUsage&, const ProfileUsage&) = default;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<ProfileUsage>("ProfileUsage", field("count", &ProfileUsage::count).or_default(),
                                            field("last_used", &ProfileUsage::last_used).or_default());
  }
};

// One member of `font_features` as read: a boolean or a number, the number
// kept as the reader classed it (non-negative, negative, or fractional).
using FeatureValue = std::variant<bool, std::uint64_t, std::int64_t, double>;

struct FontFeature {
  std::string tag;
  std::uint32_t value = 0;
  friend bool operator==(const FontFeature&, const FontFeature&) = default;
};

// Font features in file order, a tag possibly more than once. Never changed
// once read, so copies of a Config share the one list.
struct FontFeatures {
  std::shared_ptr<const std::vector<FontFeature>> list;

  const std::vector<FontFeature>& features() const;
  friend bool operator==(const FontFeatures& a, const FontFeatures& b) { return a.features() == b.features(); }
};

using TextMap = std::map<std::string, std::string>;
using ProfileFrecency = std::map<base::Uuid, ProfileUsage>;
using CommandFrecency = std::map<std::string, ProfileUsage>;

std::string default_prefix();
std::string default_preset();
std::string default_gui_language();
std::vector<std::string> default_font_fallbacks();
std::string default_word_separators();

enum class ConfigLoadOutcome {
  Loaded = 0,      // parsed and repaired
  Missing = 1,     // no configuration directory, or no config.json in it
  Corrupt = 2,     // read, but did not parse; a copy is kept aside
  Unreadable = 3,  // there, but not readable as UTF-8 text
};

// The settings file's 91 keys, in the order of the array form. A Config
// made with `Config()` holds what a file without any key gives; the loader
// falls back to `Config::defaults()`, which differs in two keys.
struct Config {
  std::string font_family;
  std::vector<std::string> font_fallbacks;
  std::optional<std::string> font_family_bold;
  std::optional<std::string> font_family_italic;
  std::optional<FontFeatures> font_features;
  float font_size;
  float line_height;
  float ui_font_size;
  std::optional<std::string> ui_font_family;
  std::string theme;
  std::string theme_preset;
  bool theme_follow_system;
  std::string theme_preset_light;
  std::string theme_preset_dark;
  bool theme_legible_palette;
  std::optional<float> window_opacity;
  std::optional<bool> window_blur;
  WindowBackdrop window_backdrop;
  bool dim_inactive_panes;
  bool pane_full_resize;
  TextMap keybindings;
  std::string keybinding_preset;
  std::string prefix;
  std::optional<ShellConfig> shell;
  std::vector<CustomShell> custom_shells;
  bool link_url;
  std::optional<LinkFileOpen> link_file_open;
  std::optional<std::string> link_file_command;
  bool ssh_loopback_forward;
  bool cursor_blink;
  std::size_t scrollback_limit;
  NewTabPosition new_tab_position;
  TabBarPosition tab_bar_position;
  float sidebar_width;
  bool sidebar_collapsed;
  float sidebar_scm_height;
  bool right_panel_visible;
  float right_panel_width;
  RightPanelTab right_panel_tab;
  DiffViewMode diff_view;
  ScmPostCommit scm_post_commit;
  DocumentLayout document_layout;
  float document_ratio;
  bool editor_auto_save;
  bool scm_graph_expanded;
  bool scm_commit_box_visible;
  bool discord_rich_presence_enabled;
  DiscordPresenceActivity discord_rich_presence_activity;
  SidebarGrouping sidebar_grouping;
  std::vector<std::string> sidebar_collapsed_groups;
  bool sidebar_diff_preview;
  NotifyMode notify_on_command_finish;
  bool check_for_updates;
  UpdateChannel update_channel;
  bool auto_download_updates;
  bool install_cli_on_path;
  std::string gui_language;
  std::uint64_t notify_threshold_secs;
  bool restore_session;
  bool new_workspace_same_window;
  std::optional<std::filesystem::path> projects_folder;
  bool show_tray_icon;
  BellMode bell;
  bool prompt_editor;
  bool tab_completion;
  bool history_search;
  CursorStyle cursor_style;
  bool macos_option_as_alt;
  bool mouse_hide_while_typing;
  bool focus_follows_mouse;
  float mouse_scroll_multiplier;
  bool smooth_scroll;
  bool mouse_reporting;
  MouseZoomModifier mouse_zoom_modifier;
  bool clipboard_trim_trailing_spaces;
  bool copy_on_select;
  std::optional<std::string> http_proxy;
  bool smart_select;
  std::string word_separators;
  StartupMode startup_mode;
  bool remember_window_size;
  WorkingDirectory working_directory;
  TextMap env;
  std::vector<ssh_profile::SshProfile> ssh_profiles;
  bool verify_host_keys;
  bool ssh_warn_on_close;
  ProfileFrecency ssh_profile_frecency;
  CommandFrecency command_frecency;
  TextMap agent_commands;
  bool restore_agent_sessions;
  bool per_pane_history;

  // Not a key: set by the loader when the file is there but could not be
  // used, so that nothing saves settings over it.
  bool writes_suppressed = false;

  Config();
  // What the loader returns when no file can be used.
  static Config defaults();
  // Reads config.json from the configuration directory afresh. Never fails;
  // keeps a copy of a file that does not parse beside it.
  static std::pair<Config, ConfigLoadOutcome> load_with_outcome();
  // The same from a given configuration directory (none: the defaults).
  static std::pair<Config, ConfigLoadOutcome> load_from_dir(const std::optional<std::filesystem::path>& dir);
  // Brings out-of-range or unusable values of a parsed file back in range.
  void sanitize();

  friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace orvane_core::core::config

namespace orvane_core::base::json {

// Reading only: the settings are never written by this system.
template <>
struct Codec<core::config::Config> {
  static Status read(const Value& v, core::config::Config& out, const ReadContext& cx);
  static bool read(Reader& r, core::config::Config& out);
};

// Logs unusable members at error level and skips them.
template <>
struct Codec<core::config::FontFeatures> {
  static Status read(const Value& v, core::config::FontFeatures& out, const ReadContext& cx);
  static bool read(Reader& r, core::config::FontFeatures& out);
};

// Member names are UUIDs in any of their text forms; two names for the same
// UUID are one key, the later value winning.
template <>
struct Codec<core::config::ProfileFrecency> {
  static Status read(const Value& v, core::config::ProfileFrecency& out, const ReadContext& cx);
  static bool read(Reader& r, core::config::ProfileFrecency& out);
};

}  // namespace orvane_core::base::json
