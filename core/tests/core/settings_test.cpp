/*
 * Checks how from_text<Config> turns settings text into a Config, without touching any file. Empty
 * input gives Config() with its absent values, and the array form assigns values by field
 * position. Type and duplicate-key mistakes fail the whole read with a message giving line and
 * column. Nested records read from either object or array form. Bad font_features members are
 * dropped with an error line instead of failing the read. read_error reduces a result to its error
 * text, or "<ok>", so cases can compare messages directly.
 */
#include "orvane_core/core/settings.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings_test_support.h"

namespace orvane_core::core::config {
namespace {

using base::json::from_text;
using testing::LogCapture;

std::string read_error(std::string_view text) {
  auto config = from_text<Config>(text);
  return config ? std::string("<ok>") : config.error().to_string();
}

TEST(Settings, EmptyObjectAndEmptyArrayGiveEveryAbsentValue) {
  for (const char* text : {"{}", " [ ] "}) {
    auto config = from_text<Config>(text);
    ASSERT_TRUE(config) << config.error().to_string();
    // Both empty forms must equal Config(); the checks that follow pin a sample of those absent
    // values.
    EXPECT_EQ(*config, Config()) << text;
  }
  const Config c;
  EXPECT_EQ(c.font_family, "Hack");
  EXPECT_EQ(c.font_fallbacks,
            (std::vector<std::string>{"Maple Mono NF CN", "DejaVu Sans Mono", "Noto Sans CJK SC", "Noto Color Emoji"}));
  EXPECT_EQ(c.font_size, 15.0f);
  EXPECT_EQ(c.line_height, 1.4f);
  EXPECT_EQ(c.scrollback_limit, 10000u);
  EXPECT_EQ(c.notify_threshold_secs, 10u);
  EXPECT_EQ(c.right_panel_tab, RightPanelTab::Info);
  EXPECT_FALSE(c.link_file_open);
  EXPECT_EQ(c.tab_bar_position, TabBarPosition::Left);
  EXPECT_EQ(c.notify_on_command_finish, NotifyMode::Unfocused);
  EXPECT_EQ(c.bell, BellMode::Visual);
  EXPECT_EQ(c.prefix, "ctrl-b");
  EXPECT_EQ(c.keybinding_preset, "default");
  EXPECT_EQ(c.gui_language, "en");
  EXPECT_EQ(c.theme_preset_dark, "dark");
  EXPECT_TRUE(c.theme_legible_palette);
  EXPECT_FALSE(c.theme_follow_system);
  EXPECT_TRUE(c.per_pane_history == false && c.restore_agent_sessions == true);
  EXPECT_EQ(c.working_directory, (WorkingDirectory{WdStrategy::Inherit, ""}));
  EXPECT_EQ(c.word_separators, "\x2C\xE2\x94\x82\x60\x7C\x3A\x22\x27\x20\x28\x29\x5B\x5D\x7B\x7D\x3C\x3E\x09");
  EXPECT_FALSE(c.writes_suppressed);
}

// Resetting just right_panel_tab and link_file_open makes Config::defaults() equal Config(), so
// these are the only two fields that differ.
TEST(Settings, DefaultsDifferFromAbsentValuesInTwoKeysOnly) {
  Config defaults = Config::defaults();
  EXPECT_EQ(defaults.right_panel_tab, RightPanelTab::Agents);
  EXPECT_EQ(defaults.link_file_open, LinkFileOpen::Internal);
  EXPECT_FALSE(defaults.writes_suppressed);
  defaults.right_panel_tab = RightPanelTab::Info;
  defaults.link_file_open.reset();
  EXPECT_EQ(defaults, Config());
}

TEST(Settings, ArrayFormTakesKeysInDeclaredOrder) {
  // Three elements fill the first three fields in declared order, and every later field stays
  // absent.
  auto three = from_text<Config>(R"(["Iosevka", ["Noto Sans"], "Iosevka Bold"])");
  ASSERT_TRUE(three) << three.error().to_string();
  Config expected;
  expected.font_family = "Iosevka";
  expected.font_fallbacks = {"Noto Sans"};
  expected.font_family_bold = "Iosevka Bold";
  EXPECT_EQ(*three, expected);

  std::string ninety_one = testing::fixture("complete-array.json");
  ASSERT_TRUE(from_text<Config>(ninety_one));
  const std::string ninety_two = ninety_one.insert(ninety_one.rfind(']'), ",false\n");
  EXPECT_EQ(read_error(ninety_two), "trailing characters at line 93 column 2");
}

// Each text must fail with exactly this message, so errors in typed keys are never skipped
// silently.
TEST(Settings, StrictKeysFailTheWholeRead) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"("settings")", "invalid type: string \"settings\", expected struct Config at line 1 column 10"},
      {"3", "invalid type: integer `3`, expected struct Config at line 1 column 1"},
      {R"({"theme":"a","theme":"a"})", "duplicate field `theme` at line 1 column 21"},
      {R"({"theme":null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"font_size":"15"})", "invalid type: string \"15\", expected f32 at line 1 column 17"},
      {R"({"scrollback_limit":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 22"},
      {R"({"notify_threshold_secs":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 28"},
      {R"({"keybindings":null})", "invalid type: null, expected a map at line 1 column 19"},
      {R"({"env":{"A":1}})", "invalid type: integer `1`, expected a string at line 1 column 13"},
      {R"({"shell":{"args":[]}})", "missing field `program` at line 1 column 20"},
      {R"({"shell":{"program":"a","program":"b"}})", "duplicate field `program` at line 1 column 34"},
      {R"({"shell":[]})", "invalid length 0, expected struct ShellConfig with 2 elements at line 1 column 11"},
      {R"({"shell":["sh",[],1]})", "trailing characters at line 1 column 19"},
      {R"({"shell":"zsh"})", "invalid type: string \"zsh\", expected struct ShellConfig at line 1 column 14"},
      {R"({"working_directory":{"path":"/a","path":"/b"}})", "duplicate field `path` at line 1 column 41"},
      {R"({"command_frecency":{"a":{"count":4294967296}}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 44"},
      {R"({"command_frecency":{"a":{"count":1,"count":1}}})", "duplicate field `count` at line 1 column 44"},
      {R"({"command_frecency":{"a":null}})", "invalid type: null, expected struct ProfileUsage at line 1 column 29"},
      {R"({"command_frecency":[]})", "invalid type: sequence, expected a map at line 1 column 20"},
      {R"({"ssh_profile_frecency":{"abc":{}}})",
       "UUID parsing failed: invalid length: expected 32 hexadecimal digits, optionally with hyphens, found 3 "
       "characters at line 1 column 30"},
      {R"({"font_features":{"liga":"on"}})",
       "data did not match any variant of untagged enum FeatureValue at line 1 column 29"},
      {R"({"font_features":["liga"]})", "invalid type: sequence, expected a map of font features at line 1 column 17"},
      // Read from the text: the first fault in reading order is the one told.
      {R"({"font_features":{"liga":[1],"calt":"x"} x)",
       "data did not match any variant of untagged enum FeatureValue at line 1 column 28"},
      {R"({"font_features":{"liga":"on"}, x})",
       "data did not match any variant of untagged enum FeatureValue at line 1 column 29"},
      {R"({"ssh_profile_frecency":{"abc":{}}, x})",
       "UUID parsing failed: invalid length: expected 32 hexadecimal digits, optionally with hyphens, found 3 "
       "characters at line 1 column 30"},
      {R"({"projects_folder":7})", "invalid type: integer `7`, expected path string at line 1 column 20"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// This test shows several things at once. Null clears an optional, and a short array leaves later
// fields absent. Record fields left out take zero, for example "b" becomes {0, 9}. Unknown keys,
// both inside records and at the top level, are ignored. UUID keys are accepted in braced and urn:
// forms.
TEST(Settings, NestedRecordsAndMapsReadInBothForms) {
  auto config = from_text<Config>(R"({
    "font_family_bold": null,
    "shell": ["zsh"],
    "command_frecency": {"": [3, 4], "b": {"last_used": 9, "x": true}},
    "ssh_profile_frecency": {"{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}": [1],
                             "urn:uuid:0b9e8d7c-6a5b-4c3d-9e2f-1a0b9c8d7e6f": {}},
    "unknown_key": {"anything": [1, null]}
  })");
  ASSERT_TRUE(config) << config.error().to_string();
  EXPECT_FALSE(config->font_family_bold);
  EXPECT_EQ(config->shell, (ShellConfig{"zsh", {}}));
  EXPECT_EQ(config->command_frecency, (CommandFrecency{{"", {3, 4}}, {"b", {0, 9}}}));
  const auto first = base::Uuid::parse("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b");
  const auto second = base::Uuid::parse("0b9e8d7c-6a5b-4c3d-9e2f-1a0b9c8d7e6f");
  EXPECT_EQ(config->ssh_profile_frecency, (ProfileFrecency{{*first, {1, 0}}, {*second, {0, 0}}}));
}

// In the first case, zero, calt and toolong are dropped with one error each and the read still
// succeeds. In the third case, 4294967296 becomes 0 and 4294967297 becomes 1, so large integers
// wrap modulo 2^32, while 1.0 is rejected as a non-integer.
TEST(Settings, FontFeaturesSkipUnusableMembersWithAnErrorLine) {
  struct Case {
    const char* features;
    std::vector<FontFeature> list;
    std::vector<std::string> errors;
  } cases[] = {
      {R"({"liga":false,"ss01":true,"cv11":3,"kern":null,"zero":-1,"calt":1.5,"toolong":1})",
       {{"liga", 0}, {"ss01", 1}, {"cv11", 3}},
       {"Incorrect font feature value -1 for feature tag zero", "Incorrect font feature value 1.5 for feature tag calt",
        "Incorrect font feature tag: toolong"}},
      {R"({"liga":1,"liga":0})", {{"liga", 1}, {"liga", 0}}, {}},
      {R"({"cv01":4294967296,"cv02":4294967297,"cv03":1.0})",
       {{"cv01", 0}, {"cv02", 1}},
       {"Incorrect font feature value 1.0 for feature tag cv03"}},
      {R"({"li-a":null,"lïg":1,"":true})",
       {},
       {"Incorrect font feature tag: li-a", "Incorrect font feature tag: lïg", "Incorrect font feature tag: "}},
      {"{}", {}, {}},
  };
  for (const Case& c : cases) {
    LogCapture log;
    auto config = from_text<Config>(std::string(R"({"font_features":)") + c.features + "}");
    ASSERT_TRUE(config) << config.error().to_string();
    ASSERT_TRUE(config->font_features) << c.features;
    EXPECT_EQ(config->font_features->features(), c.list) << c.features;
    EXPECT_EQ(log.errors(), c.errors);
    EXPECT_TRUE(log.warnings().empty());
  }
  // null gives no feature list at all, while {} gives an empty one.
  auto none = from_text<Config>(R"({"font_features":null})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->font_features);

  // Copies share the one list.
  auto read = from_text<Config>(R"({"font_features":{"liga":1}})");
  ASSERT_TRUE(read);
  const Config copy = *read;
  // Copying a Config shares the same list pointer instead of copying the vector.
  EXPECT_EQ(copy.font_features->list.get(), read->font_features->list.get());
}

}  // namespace
}  // namespace orvane_core::core::config
