/*
 * Exercises Config::load_with_outcome against real files in a throwaway directory. Each test
 * points orvane_CONFIG_DIR at a temporary directory, writes or builds config.json there, and loads
 * it. It then checks the returned Config, the ConfigLoadOutcome, the warnings caught by
 * LogCapture, and which files the load left behind. A parsed file gives Loaded with repaired
 * values. An unparsable file gives Corrupt with suppressed defaults and a numbered copy beside it.
 * A file that cannot be read gives Unreadable and no copy. The fixture saves and restores
 * orvane_CONFIG_DIR and HOME around every test.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/core/config.h"
#include "settings_test_support.h"
#include "support/temp_dir.h"

namespace orvane_core::core::config {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::LogCapture;
using testing::read_bytes;

// Binary mode with truncation leaves the file holding exactly these bytes, with no newline
// translation. Stream errors are not checked, so a failed open simply writes nothing.
void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A configuration directory of its own, named through orvane_CONFIG_DIR for
// as long as the test runs.
class SettingsLoad : public ::testing::Test {
 protected:
  // Records both variables in the same order TearDown's names array uses, with nullopt for an
  // unset one, then aims the loader at this test's directory. HOME is only saved here, because one
  // test unsets it.
  void SetUp() override {
    for (const char* name : {"orvane_CONFIG_DIR", "HOME"}) {
      const char* value = ::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("orvane_CONFIG_DIR", dir_.c_str(), 1);
  }
  // Restores each variable by index against saved_ and unsets any that were absent before. It then
  // sets the directory back to 0700, undoing the 0500 or 0777 that some tests apply.
  void TearDown() override {
    const char* names[] = {"orvane_CONFIG_DIR", "HOME"};
    for (std::size_t i = 0; i < 2; ++i) {
      if (saved_[i]) ::setenv(names[i], saved_[i]->c_str(), 1);
      else ::unsetenv(names[i]);
    }
    ::chmod(dir_.c_str(), 0700);
  }

  fs::path config_path() const { return dir_ / "config.json"; }
  // The path in the form the loader prints in its log messages, so expected warnings can be built
  // from it.
  std::string shown(const std::string& name) const { return (dir_ / name).native(); }
  void install(const std::string& fixture_name) { write_bytes(config_path(), fixture(fixture_name)); }

  // Sorted so comparisons don't depend on directory iteration order. Tests use it to prove that no
  // copy or temporary file was left behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The first of the two warnings a Corrupt load logs; why is the parser's own message.
  std::string parse_warning(const std::string& why) const {
    return "failed to parse config at " + shown("config.json") + ": " + why + "; keeping it aside and using defaults";
  }
  // The second warning of a Corrupt load, naming the file the copy was written to.
  std::string kept_warning(const std::string& name) const {
    return "the previous contents were kept at " + shown(name);
  }

  // Declared before dir_, so it is constructed first and dir_ can take its path.
  orvane_core::testing::TempDir scratch_;
  fs::path dir_ = scratch_.path();

 private:
  // Former values of orvane_CONFIG_DIR and HOME, in that order.
  std::vector<std::optional<std::string>> saved_;
};

// What both Corrupt and Unreadable loads return: the defaults with writes_suppressed set.
Config suppressed() {
  Config config = Config::defaults();
  config.writes_suppressed = true;
  return config;
}

// The exact Config that both the object-form and array-form complete fixtures must load into. Most
// fields are set away from their absent values so that a field read wrongly shows up.
Config complete_expected() {
  Config c;
  c.font_family = "JetBrains Mono";
  c.font_fallbacks = {"Symbols Nerd Font"};
  c.font_family_bold = "JetBrains Mono Bold";
  c.font_family_italic = "JetBrains Mono Italic";
  c.font_features = FontFeatures{std::make_shared<const std::vector<FontFeature>>(
      std::vector<FontFeature>{{"liga", 0}, {"ss01", 1}, {"cv11", 3}})};
  c.font_size = 13.5f;
  c.line_height = 1.2f;
  c.ui_font_size = 14.0f;
  c.ui_font_family = "Inter";
  c.theme = "dark";
  c.theme_preset = "nord";
  c.theme_follow_system = true;
  c.theme_preset_light = "solarized-light";
  c.theme_preset_dark = "solarized-dark";
  c.theme_legible_palette = false;
  c.window_opacity = 0.9f;
  c.window_blur = true;
  c.window_backdrop = WindowBackdrop::MicaAlt;
  c.dim_inactive_panes = false;
  c.pane_full_resize = true;
  c.keybindings = {{"ctrl-t", "new-tab"}, {"ctrl-w", "close-pane"}};
  c.keybinding_preset = "vim";
  c.prefix = "ctrl-a";
  c.shell = ShellConfig{"/bin/zsh", {"-l"}};
  c.custom_shells = {{"Fish", "/usr/bin/fish", {"-l"}}};
  c.link_url = false;
  c.link_file_open = LinkFileOpen::Command;
  c.link_file_command = "code -g";
  c.ssh_loopback_forward = false;
  c.cursor_blink = false;
  c.scrollback_limit = 50000;
  c.new_tab_position = NewTabPosition::End;
  c.tab_bar_position = TabBarPosition::Top;
  c.sidebar_width = 300.0f;
  c.sidebar_collapsed = true;
  c.sidebar_scm_height = 400.0f;
  c.right_panel_visible = true;
  c.right_panel_width = 320.0f;
  c.right_panel_tab = RightPanelTab::Changes;
  c.diff_view = DiffViewMode::Unified;
  c.scm_post_commit = ScmPostCommit::Push;
  c.document_layout = DocumentLayout::Fill;
  c.document_ratio = 0.6f;
  c.editor_auto_save = true;
  c.scm_graph_expanded = true;
  c.scm_commit_box_visible = false;
  c.discord_rich_presence_enabled = true;
  c.discord_rich_presence_activity = DiscordPresenceActivity::Cooking;
  c.sidebar_grouping = SidebarGrouping::RepoOrDirectory;
  c.sidebar_collapsed_groups = {"work", "play"};
  c.sidebar_diff_preview = false;
  c.notify_on_command_finish = NotifyMode::Always;
  c.check_for_updates = false;
  c.update_channel = UpdateChannel::Nightly;
  c.auto_download_updates = false;
  c.install_cli_on_path = false;
  c.gui_language = "ja-JP";
  c.notify_threshold_secs = 30;
  c.restore_session = false;
  c.new_workspace_same_window = true;
  c.projects_folder = fs::path("/home/u/src");
  c.show_tray_icon = false;
  c.bell = BellMode::Audible;
  c.prompt_editor = false;
  c.tab_completion = false;
  c.history_search = false;
  c.cursor_style = CursorStyle::Underline;
  c.macos_option_as_alt = true;
  c.mouse_hide_while_typing = false;
  c.focus_follows_mouse = true;
  c.mouse_scroll_multiplier = 2.5f;
  c.smooth_scroll = false;
  c.mouse_reporting = false;
  c.mouse_zoom_modifier = MouseZoomModifier::Ctrl;
  c.clipboard_trim_trailing_spaces = true;
  c.copy_on_select = true;
  c.http_proxy = "http://proxy.lan:3128";
  c.smart_select = false;
  c.word_separators = " ,;";
  c.startup_mode = StartupMode::Fullscreen;
  c.remember_window_size = false;
  c.working_directory = {WdStrategy::Custom, "/srv"};
  c.env = {{"EDITOR", "vim"}, {"PAGER", "less"}};

  using namespace ssh_profile;
  SshProfile p;
  p.id = *base::Uuid::parse("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b");
  p.name = "build box";
  p.group = "work";
  p.host = "build.lan";
  p.port = 2222;
  p.user = "ci";
  p.jump_host = base::Uuid::parse("0b9e8d7c-6a5b-4c3d-9e2f-1a0b9c8d7e6f");
  p.proxy_command = "nc %h %p";
  p.socks_proxy = HostPort{"localhost", 1080};
  p.http_proxy = HostPort{"proxy.lan", 3128};
  p.auth = AuthMode::PublicKey;
  p.identity_files = {"~/.ssh/id_ed25519"};
  p.agent_forward = true;
  p.credential_ref = keychain::CredentialRef{keychain::CredentialKind::KeyPassphrase, "ci@build"};
  p.forwards = {{ForwardKind::Remote, {"localhost", 8080}, {"db.lan", 5432}, "db"}};
  p.keepalive_interval_s = 30;
  p.keepalive_count_max = 3;
  p.connect_timeout_s = 10;
  p.warn_on_close = true;
  p.skip_banner = true;
  p.shell_integration = false;
  p.remote_clipboard_write = true;
  p.login_scripts = {"cd /srv"};
  p.x11 = true;
  p.algorithms = {{"curve25519-sha256"}, {"aes256-gcm@openssh.com"}, {"hmac-sha2-256"}, {"ssh-ed25519"}, {"none"}};
  p.verify_host_keys = false;
  c.ssh_profiles = {p};

  c.verify_host_keys = false;
  c.ssh_warn_on_close = true;
  // Keyed by p.id, so this entry refers to the profile defined above.
  c.ssh_profile_frecency = {{p.id, {3, 1700000000}}};
  c.command_frecency = {{"make test", {7, 1700000001}}};
  c.agent_commands = {{"claude", "claude --resume"}};
  c.restore_agent_sessions = false;
  c.per_pane_history = true;
  return c;
}

// Missing covers two cases: a directory without config.json, and no directory at all once both
// orvane_CONFIG_DIR and HOME are unset. Neither case logs anything or creates a file.
TEST_F(SettingsLoad, NoDirectoryOrNoFileIsMissing) {
  LogCapture log;
  auto [in_dir, outcome] = Config::load_with_outcome();
  EXPECT_EQ(outcome, ConfigLoadOutcome::Missing);
  EXPECT_EQ(in_dir, Config::defaults());
  EXPECT_TRUE(entries().empty());

  ::unsetenv("orvane_CONFIG_DIR");
  ::unsetenv("HOME");
  // With neither variable set, the loader has no place to look and still reports Missing rather
  // than failing.
  auto [no_dir, no_dir_outcome] = Config::load_with_outcome();
  EXPECT_EQ(no_dir_outcome, ConfigLoadOutcome::Missing);
  EXPECT_EQ(no_dir, Config::defaults());
  EXPECT_EQ(log.size(), 0u);
}

// The object and array forms of the same settings must produce identical Configs with nothing
// logged.
TEST_F(SettingsLoad, CompleteFileInObjectAndArrayForm) {
  for (const char* name : {"complete.json", "complete-array.json"}) {
    install(name);
    LogCapture log;
    auto [config, outcome] = Config::load_with_outcome();
    EXPECT_EQ(outcome, ConfigLoadOutcome::Loaded) << name;
    EXPECT_EQ(config, complete_expected()) << name;
    EXPECT_EQ(log.size(), 0u) << name;
  }
}

// Each case lists the field values the loader must reach after reading and repairing its fixture.
// For example, font_size ends at 15 in the first case and 4 in the other two, while
// scrollback_limit reaches 100, 100000 and 100.
TEST_F(SettingsLoad, RepairsAfterAGoodParse) {
  struct Case {
    const char* fixture;
    std::function<void(Config&)> expect;
  };
  const std::vector<Case> cases = {
      {"repairs-unusable.json",
       [](Config& c) {
         c.font_size = 15.0f;
         c.line_height = 1.4f;
         c.ui_font_size = 16.0f;
         c.ui_font_family.reset();
         c.scrollback_limit = 100;
         c.mouse_scroll_multiplier = 1.0f;
         c.notify_threshold_secs = 1;
         c.window_opacity.reset();
         c.sidebar_width = 220.0f;
         c.sidebar_scm_height = 340.0f;
         c.right_panel_width = 260.0f;
         c.document_ratio = 0.5f;
         c.link_file_command.reset();
         c.link_file_open = LinkFileOpen::Internal;
         c.http_proxy.reset();
         c.gui_language = "en";
       }},
      {"repairs-clamped.json",
       [](Config& c) {
         c.font_size = 4.0f;
         c.line_height = 4.0f;
         c.ui_font_size = 24.0f;
         c.ui_font_family = " Fira Sans ";
         c.scrollback_limit = 100000;
         c.mouse_scroll_multiplier = 0.1f;
         c.notify_threshold_secs = 3600;
         c.window_opacity = 1.0f;
         c.sidebar_width = 100.0f;
         c.sidebar_scm_height = 120.0f;
         c.right_panel_width = 2000.0f;
         c.document_ratio = 0.8f;
         c.link_file_command = " code ";
         c.link_file_open = LinkFileOpen::Command;
         c.http_proxy = "http://proxy.lan:3128";
         c.gui_language = "zh-CN";
       }},
      {"repairs-in-range.json",
       [](Config& c) {
         c.font_size = 4.0f;  // tiny but usable: clamped, not replaced
         c.line_height = 0.5f;
         c.ui_font_size = 12.0f;
         c.scrollback_limit = 100;
         c.mouse_scroll_multiplier = 10.0f;
         c.notify_threshold_secs = 3600;
         c.window_opacity = 0.2f;
         c.sidebar_width = 2000.0f;
         c.sidebar_scm_height = 120.0f;
         c.right_panel_width = 100.0f;
         c.document_ratio = 0.05f;
         c.link_file_open = LinkFileOpen::System;
         c.link_file_command = "code";
         c.gui_language = "ja-JP";
       }},
  };
  for (const Case& c : cases) {
    install(c.fixture);
    auto [config, outcome] = Config::load_with_outcome();
    EXPECT_EQ(outcome, ConfigLoadOutcome::Loaded) << c.fixture;
    // Expectations start from Config(), the absent-value state, not from Config::defaults(). Any
    // field a case leaves untouched must therefore come back as its absent value.
    Config expected;
    c.expect(expected);
    EXPECT_EQ(config, expected) << c.fixture;
  }

  // An absent window_opacity stays absent; zero is clamped like any number.
  write_bytes(config_path(), R"({"window_opacity":0})");
  // A present 0 is raised to 0.2, the same opacity the in-range case reaches.
  EXPECT_EQ(Config::load_with_outcome().first.window_opacity, 0.2f);
  write_bytes(config_path(), "{}");
  // With the key left out, the optional stays empty rather than taking a number.
  EXPECT_FALSE(Config::load_with_outcome().first.window_opacity);
}

// Repeated keys in every map keep the last value. font_features keeps both liga entries in reading
// order instead, and none of this logs anything.
TEST_F(SettingsLoad, DuplicateKeysInMapsAndLenientValuesKeepTheLast) {
  install("duplicates-maps.json");
  LogCapture log;
  auto [config, outcome] = Config::load_with_outcome();
  ASSERT_EQ(outcome, ConfigLoadOutcome::Loaded);
  EXPECT_EQ(config.keybindings, (TextMap{{"ctrl-t", "new-window"}, {"ctrl-w", "close"}}));
  EXPECT_EQ(config.env, (TextMap{{"A", "3"}, {"B", "2"}}));
  EXPECT_EQ(config.agent_commands, (TextMap{{"claude", "claude --resume"}}));
  EXPECT_EQ(config.command_frecency, (CommandFrecency{{"make", {2, 5}}, {"", {4, 0}}}));
  EXPECT_EQ(config.ssh_profile_frecency,
            (ProfileFrecency{{*base::Uuid::parse("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"), {9, 2}}}));
  ASSERT_TRUE(config.font_features);
  EXPECT_EQ(config.font_features->features(), (std::vector<FontFeature>{{"liga", 1}, {"liga", 0}}));
  EXPECT_EQ(config.custom_shells, (std::vector<CustomShell>{{"b", "sh", {}}}));
  EXPECT_EQ(log.size(), 0u);
}

// Each case must give Corrupt, suppressed defaults, exactly two warnings, and a byte-for-byte copy
// at config.json.corrupt, while config.json itself stays unchanged. The copy is removed after each
// case, so the next case again gets the unnumbered name.
TEST_F(SettingsLoad, CorruptFilesGiveDefaultsAndAKeptCopy) {
  struct Case {
    const char* fixture;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"empty.json", "EOF while parsing a value at line 1 column 0"},
      {"bom-twice.json", "expected value at line 1 column 1"},
      {"duplicates-record.json", "duplicate field `theme` at line 4 column 11"},
      {"duplicates-profile.json", "duplicate field `port` at line 1 column 52"},
  };
  for (const Case& c : cases) {
    install(c.fixture);
    LogCapture log;
    auto [config, outcome] = Config::load_with_outcome();
    EXPECT_EQ(outcome, ConfigLoadOutcome::Corrupt) << c.fixture;
    EXPECT_EQ(config, suppressed()) << c.fixture;
    EXPECT_EQ(log.warnings(), (std::vector<std::string>{parse_warning(c.why), kept_warning("config.json.corrupt")}));
    EXPECT_EQ(read_bytes(dir_ / "config.json.corrupt"), fixture(c.fixture));
    EXPECT_EQ(read_bytes(config_path()), fixture(c.fixture)) << "the file itself stays";
    fs::remove(dir_ / "config.json.corrupt");
  }

  // Trailing text, a top-level string, a bare number and whitespace alone all count as corrupt.
  // Each copy is removed so the later checks start clean.
  for (const char* text : {R"({} x)", R"("text")", "12", "  \n"}) {
    write_bytes(config_path(), text);
    EXPECT_EQ(Config::load_with_outcome().second, ConfigLoadOutcome::Corrupt) << text;
    fs::remove(dir_ / "config.json.corrupt");
  }

  // Unlike bom-twice.json above, this fixture loads, and no copy is made.
  install("bom-object.json");
  auto [config, outcome] = Config::load_with_outcome();
  EXPECT_EQ(outcome, ConfigLoadOutcome::Loaded);
  Config expected;
  // The expectation goes through sanitize because loaded values do, so it must match what the
  // loader produces from an empty object.
  expected.sanitize();
  EXPECT_EQ(config, expected);
  EXPECT_EQ(entries(), (std::vector<std::string>{"config.json"}));
}

// Paths that can't be read as text give Unreadable, suppressed defaults, a single read warning and
// no copy. Each case removes what it created at config_path before the next one runs.
TEST_F(SettingsLoad, UnreadableFilesGiveDefaultsAndNoCopy) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory (os error 21)"},
      {"not UTF-8", [](const fs::path& p) { write_bytes(p, fixture("not-utf8.json")); },
       "stream did not contain valid UTF-8"},
      // Neither may block or be read without end.
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file"},
      {"oversized",
       [](const fs::path& p) {
         write_bytes(p, "{}");
         // 16 * 1024 * 1024 + 1 = 16777217 bytes, one more than the 16777216 named in the warning.
         // resize_file pads the file with zeros.
         fs::resize_file(p, 16 * 1024 * 1024 + 1);
       },
       "the file is larger than 16777216 bytes"},
  };
  for (const Case& c : cases) {
    c.make(config_path());
    LogCapture log;
    auto [config, outcome] = Config::load_with_outcome();
    EXPECT_EQ(outcome, ConfigLoadOutcome::Unreadable) << c.name;
    EXPECT_EQ(config, suppressed()) << c.name;
    EXPECT_EQ(log.warnings(), (std::vector<std::string>{"failed to read config at " + shown("config.json") + ": " +
                                                        c.why + "; using defaults, writes suppressed"}));
    EXPECT_EQ(entries(), (std::vector<std::string>{"config.json"})) << c.name;
    fs::remove(config_path());
  }
}

// Nine loads with distinct contents fill the eight names in turn. Loads i = 0 to 7 take names[i],
// and i = 8 wraps to names[0], overwriting the "{ broken 0" stored there.
TEST_F(SettingsLoad, CopiesAreNumberedAndTheOldestIsOverwrittenOnceAllAreTaken) {
  const std::vector<std::string> names = {"config.json.corrupt",   "config.json.corrupt.1", "config.json.corrupt.2",
                                          "config.json.corrupt.3", "config.json.corrupt.4", "config.json.corrupt.5",
                                          "config.json.corrupt.6", "config.json.corrupt.7"};
  for (int i = 0; i < 9; ++i) {
    const std::string content = "{ broken " + std::to_string(i);
    write_bytes(config_path(), content);
    LogCapture log;
    EXPECT_EQ(Config::load_with_outcome().second, ConfigLoadOutcome::Corrupt);
    // The name each load must have used, shown by the second warning and by the file's contents.
    const std::string& target = names[i % 8];
    ASSERT_EQ(log.warnings().size(), 2u);
    EXPECT_EQ(log.warnings()[1], kept_warning(target));
    EXPECT_EQ(read_bytes(dir_ / target), content);
  }
  // names[1] still holds its own contents, so the wrap replaced only names[0].
  EXPECT_EQ(read_bytes(dir_ / names[1]), "{ broken 1");
  std::vector<std::string> all = names;
  all.push_back("config.json");
  std::sort(all.begin(), all.end());
  EXPECT_EQ(entries(), all) << "no temporary file is left behind";

  // The same contents again: already kept, nothing written or logged beyond the parse warning.
  LogCapture log;
  EXPECT_EQ(Config::load_with_outcome().second, ConfigLoadOutcome::Corrupt);
  EXPECT_EQ(log.warnings(), (std::vector<std::string>{parse_warning("key must be a string at line 1 column 3")}));
  EXPECT_EQ(entries(), all);
}

// The first three names are taken by a directory, a dangling link and a FIFO, so the copy lands at
// config.json.corrupt.3. The link's target must not come into being, and the copy must carry
// config.json's 0640 mode.
TEST_F(SettingsLoad, TakenNamesAreSkippedAndNothingIsWrittenThroughALink) {
  write_bytes(config_path(), "{");
  ::chmod(config_path().c_str(), 0640);
  fs::create_directory(dir_ / "config.json.corrupt");
  fs::create_symlink(dir_ / "victim", dir_ / "config.json.corrupt.1");  // dangling
  ASSERT_EQ(::mkfifo((dir_ / "config.json.corrupt.2").c_str(), 0600), 0);

  LogCapture log;
  EXPECT_EQ(Config::load_with_outcome().second, ConfigLoadOutcome::Corrupt);
  EXPECT_EQ(log.warnings().back(), kept_warning("config.json.corrupt.3"));
  // symlink_status is used so that even a link created at victim would count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "victim")));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "config.json.corrupt.3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the copy keeps the original's permissions";
}

// All eight names are taken, so the copy has to go to config.json.corrupt, which the test treats
// as the oldest. Three different things in that place are tried in turn.
TEST_F(SettingsLoad, OverwritingReplacesOnlyACopyOfOursAndReportsAFailedCopy) {
  const std::string oldest = shown("config.json.corrupt");
  write_bytes(dir_ / "victim", "precious");
  fs::create_symlink(dir_ / "victim", dir_ / "config.json.corrupt");
  for (int i = 1; i < 8; ++i) write_bytes(dir_ / ("config.json.corrupt." + std::to_string(i)), "older");
  // Every load here sees corrupt text, because "[" opens an array that never ends.
  write_bytes(config_path(), "[");
  ::chmod(config_path().c_str(), 0600);

  // A link in the oldest name is neither written through nor replaced.
  {
    LogCapture log;
    EXPECT_EQ(Config::load_with_outcome().second, ConfigLoadOutcome::Corrupt);
    EXPECT_EQ(read_bytes(dir_ / "victim"), "precious");
    EXPECT_TRUE(fs::is_symlink(dir_ / "config.json.corrupt"));
    EXPECT_EQ(log.warnings().back(),
              "could not keep a copy at " + oldest + ": leaving " + oldest + " alone: it is a symbolic link");
  }

  // A copy of ours there is replaced, with the original's permissions.
  fs::remove(dir_ / "config.json.corrupt");
  // A plain file in that place is replaced with "[" and takes config.json's 0600 mode.
  write_bytes(dir_ / "config.json.corrupt", "oldest");
  EXPECT_EQ(Config::load_with_outcome().second, ConfigLoadOutcome::Corrupt);
  EXPECT_EQ(read_bytes(dir_ / "config.json.corrupt"), "[");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "config.json.corrupt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // With a directory in the oldest name, the copy fails; the result is the same.
  fs::remove(dir_ / "config.json.corrupt");
  // A directory cannot be replaced. The copy fails with an OS error, but the load still returns
  // Corrupt with suppressed defaults.
  fs::create_directory(dir_ / "config.json.corrupt");
  write_bytes(config_path(), "]");
  LogCapture log;
  auto [config, outcome] = Config::load_with_outcome();
  EXPECT_EQ(outcome, ConfigLoadOutcome::Corrupt);
  EXPECT_EQ(config, suppressed());
  EXPECT_EQ(log.warnings(), (std::vector<std::string>{
                                parse_warning("expected value at line 1 column 1"),
                                "could not keep a copy at " + oldest + ": Is a directory (os error 21)",
                            }));
  // config.json, victim, the directory and the seven numbered copies make ten, so no temporary
  // file remains.
  EXPECT_EQ(entries().size(), 10u) << "no temporary file is left behind";
}

// Reading goes on as ever; only the copy is refused.
TEST_F(SettingsLoad, NoCopyIsKeptInADirectoryEveryUserMayWriteTo) {
  // Mode 0777 lets any user write into the directory. A good file still loads, but copying a bad
  // one is refused with a warning that names the mode.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  write_bytes(config_path(), "{\"font_size\": 20}");
  auto [loaded, read] = Config::load_with_outcome();
  EXPECT_EQ(read, ConfigLoadOutcome::Loaded);
  EXPECT_EQ(loaded.font_size, 20.0f);

  write_bytes(config_path(), "{");
  LogCapture log;
  auto [config, outcome] = Config::load_with_outcome();
  EXPECT_EQ(outcome, ConfigLoadOutcome::Corrupt);
  EXPECT_EQ(config, suppressed());
  ASSERT_EQ(log.warnings().size(), 2u);
  EXPECT_EQ(log.warnings()[1], "could not keep a copy at " + shown("config.json.corrupt") + ": refusing to write in " +
                                   dir_.native() + ": every user may write to it (mode 0777)");
  // Only config.json remains, so the refused copy left no partial file.
  EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});
}

TEST_F(SettingsLoad, ReadOnlyDirectoryStillGivesCorrupt) {
  // Root bypasses the missing write bit, so the copy would succeed and the expected warning would
  // never appear.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  write_bytes(config_path(), "{");
  // Mode 0500 still allows reading config.json but not creating a file beside it. The load stays
  // Corrupt, and the OS error appears in the second warning.
  ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
  LogCapture log;
  auto [config, outcome] = Config::load_with_outcome();
  EXPECT_EQ(outcome, ConfigLoadOutcome::Corrupt);
  EXPECT_EQ(config, suppressed());
  ASSERT_EQ(log.warnings().size(), 2u);
  EXPECT_EQ(log.warnings()[1],
            "could not keep a copy at " + shown("config.json.corrupt") + ": Permission denied (os error 13)");
}

}  // namespace
}  // namespace orvane_core::core::config
