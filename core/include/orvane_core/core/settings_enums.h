/*
 * Gives each settings choice its enumeration and a json_enum table mapping kebab-case text to
 * values, built on base::json::unit_enum through the Spelling alias. Where a value is read through
 * de_lenient, text outside the table gives type_default<E>(), which is settings_default(E) when
 * this file defines one and E{} otherwise. The declaration order of an enumeration is therefore
 * part of its behaviour: for types without settings_default, moving another value to the front
 * changes what an unfit value falls back to.
 */
#pragma once
// The choices of the settings file. Each is spelled in kebab-case; a value
// that does not fit falls back to the type's default (the first value unless
// `settings_default` names another).

#include <array>

#include "orvane_core/base/record.h"

namespace orvane_core::core::config {

// Each entry pairs a value with its text.
template <class E>
using Spelling = base::json::EnumEntry<E>;

enum class BellMode { None, Visual, Audible, Both };
// Visual, not the first value None: type_default<BellMode>() finds this overload by ADL, so an
// unfit bell value reads as visual, while BellMode{} would be None.
constexpr BellMode settings_default(BellMode) { return BellMode::Visual; }
constexpr auto json_enum(BellMode) {
  using E = BellMode;
  return base::json::unit_enum<E>("BellMode",
                                  std::array{Spelling<E>{E::None, "none"}, Spelling<E>{E::Visual, "visual"},
                                             Spelling<E>{E::Audible, "audible"}, Spelling<E>{E::Both, "both"}});
}

// No settings_default, so Block, listed first, is the fallback.
enum class CursorStyle { Block, Bar, Underline };
constexpr auto json_enum(CursorStyle) {
  using E = CursorStyle;
  return base::json::unit_enum<E>("CursorStyle", std::array{Spelling<E>{E::Block, "block"}, Spelling<E>{E::Bar, "bar"},
                                                            Spelling<E>{E::Underline, "underline"}});
}

// Split, listed first, is the fallback.
enum class DiffViewMode { Split, Unified };
constexpr auto json_enum(DiffViewMode) {
  using E = DiffViewMode;
  return base::json::unit_enum<E>("DiffViewMode",
                                  std::array{Spelling<E>{E::Split, "split"}, Spelling<E>{E::Unified, "unified"}});
}

enum class DiscordPresenceActivity { Editing, Cooking };
constexpr auto json_enum(DiscordPresenceActivity) {
  using E = DiscordPresenceActivity;
  return base::json::unit_enum<E>("DiscordPresenceActivity",
                                  std::array{Spelling<E>{E::Editing, "editing"}, Spelling<E>{E::Cooking, "cooking"}});
}

enum class DocumentLayout { Dock, Fill };
constexpr auto json_enum(DocumentLayout) {
  using E = DocumentLayout;
  return base::json::unit_enum<E>("DocumentLayout",
                                  std::array{Spelling<E>{E::Dock, "dock"}, Spelling<E>{E::Fill, "fill"}});
}

// Kept optional in the settings: it has no default value of its own.
enum class LinkFileOpen { Internal, System, Command };
constexpr auto json_enum(LinkFileOpen) {
  using E = LinkFileOpen;
  return base::json::unit_enum<E>("LinkFileOpen",
                                  std::array{Spelling<E>{E::Internal, "internal"}, Spelling<E>{E::System, "system"},
                                             Spelling<E>{E::Command, "command"}});
}

// Platform is first, so it is the fallback; None here is one of the choices, not an absent value.
enum class MouseZoomModifier { Platform, Ctrl, Alt, None };
constexpr auto json_enum(MouseZoomModifier) {
  using E = MouseZoomModifier;
  return base::json::unit_enum<E>("MouseZoomModifier",
                                  std::array{Spelling<E>{E::Platform, "platform"}, Spelling<E>{E::Ctrl, "ctrl"},
                                             Spelling<E>{E::Alt, "alt"}, Spelling<E>{E::None, "none"}});
}

enum class NewTabPosition { AfterCurrent, End };
constexpr auto json_enum(NewTabPosition) {
  using E = NewTabPosition;
  return base::json::unit_enum<E>(
      "NewTabPosition", std::array{Spelling<E>{E::AfterCurrent, "after-current"}, Spelling<E>{E::End, "end"}});
}

enum class NotifyMode { Never, Unfocused, Always };
// An unfit value gives Unfocused, not Never, the first value.
constexpr NotifyMode settings_default(NotifyMode) { return NotifyMode::Unfocused; }
constexpr auto json_enum(NotifyMode) {
  using E = NotifyMode;
  return base::json::unit_enum<E>("NotifyMode",
                                  std::array{Spelling<E>{E::Never, "never"}, Spelling<E>{E::Unfocused, "unfocused"},
                                             Spelling<E>{E::Always, "always"}});
}

// "git" and "scm" are older names of the changes tab; they are listed among
// the accepted spellings, and a value is always written as "changes".
enum class RightPanelTab { Info, Changes, Files, Agents, Search, Usage, Network };
// No settings_default, so Info, listed first, is the fallback, and the three spellings of Changes
// never come into it.
constexpr auto json_enum(RightPanelTab) {
  using E = RightPanelTab;
  return base::json::unit_enum<E>(
      "RightPanelTab",
      std::array{Spelling<E>{E::Info, "info"}, Spelling<E>{E::Changes, "changes"}, Spelling<E>{E::Changes, "git"},
                 Spelling<E>{E::Changes, "scm"}, Spelling<E>{E::Files, "files"}, Spelling<E>{E::Agents, "agents"},
                 Spelling<E>{E::Search, "search"}, Spelling<E>{E::Usage, "usage"}, Spelling<E>{E::Network, "network"}});
}

// None, listed first, is the fallback.
enum class ScmPostCommit { None, Push, Sync };
constexpr auto json_enum(ScmPostCommit) {
  using E = ScmPostCommit;
  return base::json::unit_enum<E>(
      "ScmPostCommit",
      std::array{Spelling<E>{E::None, "none"}, Spelling<E>{E::Push, "push"}, Spelling<E>{E::Sync, "sync"}});
}

// Repo is the fallback; None comes last.
enum class SidebarGrouping { Repo, RepoOrDirectory, None };
constexpr auto json_enum(SidebarGrouping) {
  using E = SidebarGrouping;
  return base::json::unit_enum<E>(
      "SidebarGrouping", std::array{Spelling<E>{E::Repo, "repo"}, Spelling<E>{E::RepoOrDirectory, "repo-or-directory"},
                                    Spelling<E>{E::None, "none"}});
}

// Normal, listed first, is the fallback.
enum class StartupMode { Normal, Maximized, Fullscreen };
constexpr auto json_enum(StartupMode) {
  using E = StartupMode;
  return base::json::unit_enum<E>("StartupMode",
                                  std::array{Spelling<E>{E::Normal, "normal"}, Spelling<E>{E::Maximized, "maximized"},
                                             Spelling<E>{E::Fullscreen, "fullscreen"}});
}

enum class TabBarPosition { Top, Left };
// Left, not Top, the first value.
constexpr TabBarPosition settings_default(TabBarPosition) { return TabBarPosition::Left; }
constexpr auto json_enum(TabBarPosition) {
  using E = TabBarPosition;
  return base::json::unit_enum<E>("TabBarPosition",
                                  std::array{Spelling<E>{E::Top, "top"}, Spelling<E>{E::Left, "left"}});
}

// Stable, listed first, is the fallback.
enum class UpdateChannel { Stable, Nightly };
constexpr auto json_enum(UpdateChannel) {
  using E = UpdateChannel;
  return base::json::unit_enum<E>("UpdateChannel",
                                  std::array{Spelling<E>{E::Stable, "stable"}, Spelling<E>{E::Nightly, "nightly"}});
}

enum class WdStrategy { Inherit, Home, Custom };
// WorkingDirectory::strategy reads through de_lenient<WdStrategy>, so an unfit strategy becomes
// Inherit, the first value, and warn_invalid_value logs the text it replaced.
constexpr auto json_enum(WdStrategy) {
  using E = WdStrategy;
  return base::json::unit_enum<E>(
      "WdStrategy",
      std::array{Spelling<E>{E::Inherit, "inherit"}, Spelling<E>{E::Home, "home"}, Spelling<E>{E::Custom, "custom"}});
}

enum class WindowBackdrop { Auto, Blur, Mica, MicaAlt, Acrylic, Off };
// Auto, listed first, is the fallback; MicaAlt is spelled mica-alt, in kebab-case like the other
// spellings.
constexpr auto json_enum(WindowBackdrop) {
  using E = WindowBackdrop;
  return base::json::unit_enum<E>(
      "WindowBackdrop",
      std::array{Spelling<E>{E::Auto, "auto"}, Spelling<E>{E::Blur, "blur"}, Spelling<E>{E::Mica, "mica"},
                 Spelling<E>{E::MicaAlt, "mica-alt"}, Spelling<E>{E::Acrylic, "acrylic"}, Spelling<E>{E::Off, "off"}});
}

}  // namespace orvane_core::core::config
