/*
 * Declares the Config record once and derives the default constructor and the JSON codec from it.
 * config_record lists every key with its member, the value it takes when absent, and whether a bad
 * value fails the file or falls back. The constructor assigns each field's absent-key default in
 * table order. Both read overloads hand the same table to the generic record reader. defaults()
 * starts from that constructed state and then sets two fields explicitly.
 */
#include "orvane_core/core/settings.h"

#include <tuple>

namespace orvane_core::core::config {
namespace {

using C = Config;

// A strict key: a value of the wrong shape fails the whole file. Absent, it
// takes its type's empty value unless the table names another.
template <class M>
constexpr auto key(std::string_view name, M C::*member) {
  // Every strict field starts from or_default. A later or_else in the table changes only what
  // absence gives; it leaves the strict shape check in place.
  return base::json::field(name, member).or_default();
}

// A lenient key: absent or unusable, it takes its type's default.
template <class M>
constexpr auto lenient(std::string_view name, M C::*member) {
  // type_default<M> serves as the absent value here, and the comment gives it for unusable input
  // too, so both cases land on the same value.
  return base::json::field(name, member).or_else(type_default<M>).reads_with(de_lenient<M>);
}

// Shared absent-key default for the boolean keys that start enabled.
bool yes() { return true; }

// The keys in the order of the array form, each with the value it takes
// when absent. Keys marked "repaired" are brought into range by sanitize().
// clang-format off
constexpr auto config_record() {
  // The order is the order of the array form. A key inserted anywhere but the end shifts the
  // positions from which later keys are read, and the count checked below must change with it.
  return base::json::record<C>(
      "Config",
      key("font_family", &C::font_family).or_else([] { return std::string("Hack"); }),
      key("font_fallbacks", &C::font_fallbacks).or_else(default_font_fallbacks),
      key("font_family_bold", &C::font_family_bold),
      key("font_family_italic", &C::font_family_italic),
      key("font_features", &C::font_features),
      key("font_size", &C::font_size).or_else([] { return 15.0f; }),                // repaired
      key("line_height", &C::line_height).or_else([] { return 1.4f; }),             // repaired
      key("ui_font_size", &C::ui_font_size).or_else([] { return 16.0f; }),          // repaired
      key("ui_font_family", &C::ui_font_family),                                    // repaired
      key("theme", &C::theme).or_else([] { return std::string("light"); }),
      key("theme_preset", &C::theme_preset).or_else([] { return std::string("light"); }),
      key("theme_follow_system", &C::theme_follow_system),
      key("theme_preset_light", &C::theme_preset_light).or_else([] { return std::string("light"); }),
      key("theme_preset_dark", &C::theme_preset_dark).or_else([] { return std::string("dark"); }),
      key("theme_legible_palette", &C::theme_legible_palette).or_else(yes),
      key("window_opacity", &C::window_opacity),                                    // repaired
      key("window_blur", &C::window_blur),
      lenient("window_backdrop", &C::window_backdrop),
      key("dim_inactive_panes", &C::dim_inactive_panes).or_else(yes),
      key("pane_full_resize", &C::pane_full_resize),
      key("keybindings", &C::keybindings),
      key("keybinding_preset", &C::keybinding_preset).or_else(default_preset),
      key("prefix", &C::prefix).or_else(default_prefix),
      key("shell", &C::shell),
      lenient("custom_shells", &C::custom_shells),
      key("link_url", &C::link_url).or_else(yes),
      lenient("link_file_open", &C::link_file_open),                                // repaired
      key("link_file_command", &C::link_file_command),                              // repaired
      key("ssh_loopback_forward", &C::ssh_loopback_forward).or_else(yes),
      key("cursor_blink", &C::cursor_blink).or_else(yes),
      key("scrollback_limit", &C::scrollback_limit).or_else([] { return std::size_t{10000}; }),  // repaired
      lenient("new_tab_position", &C::new_tab_position),
      lenient("tab_bar_position", &C::tab_bar_position),
      key("sidebar_width", &C::sidebar_width).or_else([] { return 220.0f; }),       // repaired
      key("sidebar_collapsed", &C::sidebar_collapsed),
      key("sidebar_scm_height", &C::sidebar_scm_height).or_else([] { return 340.0f; }),  // repaired
      key("right_panel_visible", &C::right_panel_visible),
      key("right_panel_width", &C::right_panel_width).or_else([] { return 260.0f; }),    // repaired
      lenient("right_panel_tab", &C::right_panel_tab),
      lenient("diff_view", &C::diff_view),
      lenient("scm_post_commit", &C::scm_post_commit),
      lenient("document_layout", &C::document_layout),
      key("document_ratio", &C::document_ratio).or_else([] { return 0.5f; }),      // repaired
      key("editor_auto_save", &C::editor_auto_save),
      key("scm_graph_expanded", &C::scm_graph_expanded),
      key("scm_commit_box_visible", &C::scm_commit_box_visible).or_else(yes),
      key("discord_rich_presence_enabled", &C::discord_rich_presence_enabled),
      lenient("discord_rich_presence_activity", &C::discord_rich_presence_activity),
      lenient("sidebar_grouping", &C::sidebar_grouping),
      lenient("sidebar_collapsed_groups", &C::sidebar_collapsed_groups),
      key("sidebar_diff_preview", &C::sidebar_diff_preview).or_else(yes),
      lenient("notify_on_command_finish", &C::notify_on_command_finish),
      key("check_for_updates", &C::check_for_updates).or_else(yes),
      lenient("update_channel", &C::update_channel),
      key("auto_download_updates", &C::auto_download_updates).or_else(yes),
      key("install_cli_on_path", &C::install_cli_on_path).or_else(yes),
      key("gui_language", &C::gui_language).or_else(default_gui_language),          // repaired
      key("notify_threshold_secs", &C::notify_threshold_secs).or_else([] { return std::uint64_t{10}; }),  // repaired
      key("restore_session", &C::restore_session).or_else(yes),
      key("new_workspace_same_window", &C::new_workspace_same_window),
      key("projects_folder", &C::projects_folder),
      key("show_tray_icon", &C::show_tray_icon).or_else(yes),
      lenient("bell", &C::bell),
      key("prompt_editor", &C::prompt_editor).or_else(yes),
      key("tab_completion", &C::tab_completion).or_else(yes),
      key("history_search", &C::history_search).or_else(yes),
      lenient("cursor_style", &C::cursor_style),
      key("macos_option_as_alt", &C::macos_option_as_alt),
      key("mouse_hide_while_typing", &C::mouse_hide_while_typing).or_else(yes),
      key("focus_follows_mouse", &C::focus_follows_mouse),
      key("mouse_scroll_multiplier", &C::mouse_scroll_multiplier).or_else([] { return 1.0f; }),  // repaired
      key("smooth_scroll", &C::smooth_scroll).or_else(yes),
      key("mouse_reporting", &C::mouse_reporting).or_else(yes),
      lenient("mouse_zoom_modifier", &C::mouse_zoom_modifier),
      key("clipboard_trim_trailing_spaces", &C::clipboard_trim_trailing_spaces),
      key("copy_on_select", &C::copy_on_select),
      key("http_proxy", &C::http_proxy),                                            // repaired
      key("smart_select", &C::smart_select).or_else(yes),
      key("word_separators", &C::word_separators).or_else(default_word_separators),
      lenient("startup_mode", &C::startup_mode),
      key("remember_window_size", &C::remember_window_size).or_else(yes),
      key("working_directory", &C::working_directory),
      key("env", &C::env),
      key("ssh_profiles", &C::ssh_profiles),
      key("verify_host_keys", &C::verify_host_keys).or_else(yes),
      key("ssh_warn_on_close", &C::ssh_warn_on_close),
      key("ssh_profile_frecency", &C::ssh_profile_frecency),
      key("command_frecency", &C::command_frecency),
      key("agent_commands", &C::agent_commands),
      key("restore_agent_sessions", &C::restore_agent_sessions).or_else(yes),
      key("per_pane_history", &C::per_pane_history));
}
// clang-format on

constexpr auto CONFIG_RECORD = config_record();
// Fails to compile whenever a key is added or removed without this count changing. That forces a
// look at the array order and at the defaults.
static_assert(decltype(CONFIG_RECORD)::size == 91);

}  // namespace

// A named function rather than a constant, so that the table can pass it to or_else like a lambda.
std::string default_prefix() { return "ctrl-b"; }
std::string default_preset() { return "default"; }
std::string default_gui_language() { return "en"; }

// Used only when font_fallbacks is absent. A present value, even an empty array, is read in its
// place rather than added to this list.
std::vector<std::string> default_font_fallbacks() {
  return {"Maple Mono NF CN", "DejaVu Sans Mono", "Noto Sans CJK SC", "Noto Color Emoji"};
}

// Besides ASCII punctuation, space and tab, the set holds U+2502, the box-drawing vertical line.
std::string default_word_separators() { return ",\u2502`|:\"' ()[]{}<>\t"; }

Config::Config() {
  // The fold assigns each member, through its pointer to member, the field's absent-key default,
  // from left to right in table order. Lenient fields get type_default here.
  base::json::apply([this](const auto&... f) { ((this->*(f.member) = f.default_value()), ...); }, CONFIG_RECORD.fields);
}

Config Config::defaults() {
  Config config;
  // These two lenient fields get their values here, not in the table. So Config() and a file that
  // lacks these keys keep type_default, while defaults() gives Agents and Internal.
  config.right_panel_tab = RightPanelTab::Agents;
  config.link_file_open = LinkFileOpen::Internal;
  return config;
}

}  // namespace orvane_core::core::config

namespace orvane_core::base::json {

Status Codec<core::config::Config>::read(const Value& v, core::config::Config& out, const ReadContext& cx) {
  using core::config::CONFIG_RECORD;
  // Both overloads pass the same table and the same record name. The parsed-value path and the
  // reader path therefore accept the same keys with the same defaults and strictness.
  return read_record(v, out, cx, CONFIG_RECORD, RecordName{CONFIG_RECORD.name, {}});
}

bool Codec<core::config::Config>::read(Reader& r, core::config::Config& out) {
  using core::config::CONFIG_RECORD;
  return read_record(r, out, CONFIG_RECORD, RecordName{CONFIG_RECORD.name, {}});
}

}  // namespace orvane_core::base::json
