/*
 * Tests that reading a Config from JSON text is lenient key by key. A key whose value does not fit
 * its type takes that type's default and logs exactly one warning that quotes the bad value and
 * the reason. Malformed text, a top-level key given twice, and a few structural errors fail the
 * whole read and log nothing. Each case runs from_text<Config> under a fresh LogCapture, then
 * checks a predicate on the result and the captured warnings in order. collapse_duplicates and
 * has_duplicate_keys are checked directly on parsed values, at every nesting level.
 */
#include "orvane_core/core/lenient.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/core/config.h"
#include "settings_test_support.h"

namespace orvane_core::core::config {
namespace {

using base::json::from_text;
using testing::LogCapture;

// Builds the exact text of a fallback warning. The value is quoted as compact JSON written back
// from the parsed value, not as typed: the input `{"none":null, "both":null}` is quoted without
// its space.
std::string warning(const std::string& value, const std::string& why) {
  return "ignoring invalid config value " + value + ": " + why + "; using default";
}

// The bell's variant list, shared by both lenient tests so the expected warnings stay identical.
const std::string BELL_TAGS = "expected one of `none`, `visual`, `audible`, `both`";

TEST(Lenient, BadValueTakesTheTypeDefaultWithOneWarning) {
  // One lenient read: the input, a predicate on the key under test, and the warnings it must log
  // in order, where an empty list means the read must be silent.
  struct Case {
    const char* text;
    // Checks only the key the case targets, because every other key stays at its absent value.
    std::function<bool(const Config&)> holds;
    std::vector<std::string> warnings;
  };
  // Copied into the one predicate that compares against an empty shell list instead of calling
  // empty().
  const std::vector<CustomShell> no_shells;
  // Across these cases, bell falls back to Visual, notify_on_command_finish to Unfocused and
  // right_panel_tab to Info. Variant tags are case-sensitive, so `Left` and `Changes` are refused
  // while `scm` and `git` both read as Changes. A unit variant may be a string or a single-key map
  // with a null value. A list with any bad element falls back to empty as a whole, and the warning
  // quotes the whole list.
  const std::vector<Case> cases = {
      {R"({"bell":"loud"})",
       [](const Config& c) { return c.bell == BellMode::Visual; },
       {warning(R"("loud")", "unknown variant `loud`, " + BELL_TAGS)}},
      {R"({"bell":null})",
       [](const Config& c) { return c.bell == BellMode::Visual; },
       {warning("null", "invalid type: null, expected string or map")}},
      {R"({"bell":{"none":null}})", [](const Config& c) { return c.bell == BellMode::None; }, {}},
      {R"({"bell":{"none":1}})",
       [](const Config& c) { return c.bell == BellMode::Visual; },
       {warning(R"({"none":1})", "invalid type: integer `1`, expected unit")}},
      {R"({"bell":{}})",
       [](const Config& c) { return c.bell == BellMode::Visual; },
       {warning("{}", "invalid value: map, expected map with a single key")}},
      {R"({"bell":{"none":null, "both":null}})",
       [](const Config& c) { return c.bell == BellMode::Visual; },
       {warning(R"({"none":null,"both":null})", "invalid value: map, expected map with a single key")}},
      // Duplicates collapse before converting: the last value decides.
      {R"({"bell":{"none":1,"none":null}})", [](const Config& c) { return c.bell == BellMode::None; }, {}},
      {R"({"tab_bar_position":"Left"})",
       [](const Config& c) { return c.tab_bar_position == TabBarPosition::Left; },
       {warning(R"("Left")", "unknown variant `Left`, expected `top` or `left`")}},
      {R"({"tab_bar_position":"top"})", [](const Config& c) { return c.tab_bar_position == TabBarPosition::Top; }, {}},
      {R"({"notify_on_command_finish":3})",
       [](const Config& c) { return c.notify_on_command_finish == NotifyMode::Unfocused; },
       {warning("3", "invalid type: integer `3`, expected string or map")}},
      {R"({"right_panel_tab":"scm"})", [](const Config& c) { return c.right_panel_tab == RightPanelTab::Changes; }, {}},
      {R"({"right_panel_tab":"git"})", [](const Config& c) { return c.right_panel_tab == RightPanelTab::Changes; }, {}},
      {R"({"right_panel_tab":"Changes"})",
       [](const Config& c) { return c.right_panel_tab == RightPanelTab::Info; },
       {warning(R"("Changes")",
                "unknown variant `Changes`, expected one of `info`, `changes`, `git`, `scm`, "
                "`files`, `agents`, `search`, `usage`, `network`")}},
      {R"({"link_file_open":null})", [](const Config& c) { return !c.link_file_open; }, {}},
      {R"({"link_file_open":5})",
       [](const Config& c) { return !c.link_file_open; },
       {warning("5", "invalid type: integer `5`, expected string or map")}},
      {R"({"link_file_open":{"system":null}})",
       [](const Config& c) { return c.link_file_open == LinkFileOpen::System; },
       {}},
      {R"({"sidebar_collapsed_groups":["a",1]})",
       [](const Config& c) { return c.sidebar_collapsed_groups.empty(); },
       {warning(R"(["a",1])", "invalid type: integer `1`, expected a string")}},
      {R"({"sidebar_collapsed_groups":"a"})",
       [](const Config& c) { return c.sidebar_collapsed_groups.empty(); },
       {warning(R"("a")", "invalid type: string \"a\", expected a sequence")}},
      {R"({"sidebar_collapsed_groups":[]})", [](const Config& c) { return c.sidebar_collapsed_groups.empty(); }, {}},
      {R"({"sidebar_collapsed_groups":["a","b"]})",
       [](const Config& c) {
         // A list of well-typed strings is kept as given, in order.
         return c.sidebar_collapsed_groups == std::vector<std::string>{"a", "b"};
       },
       {}},
      {R"({"custom_shells":[{"program":"zsh","icon":"z"}]})",
       [](const Config& c) {
         // Map form: a missing label reads as empty and missing args as an empty list. The unknown
         // `icon` key is dropped without a warning.
         return c.custom_shells == std::vector<CustomShell>{{"", "zsh", {}}};
       },
       {}},
      {R"({"custom_shells":[["Fish","fish",["-l"]]]})",
       [](const Config& c) {
         // Array form is positional: label, program, then args.
         return c.custom_shells == std::vector<CustomShell>{{"Fish", "fish", {"-l"}}};
       },
       {}},
      {R"({"custom_shells":[["Fish","/usr/bin/fish"]]})",
       [](const Config& c) {
         // Trailing elements of the array form may be left out; args then defaults to empty.
         return c.custom_shells == std::vector<CustomShell>{{"Fish", "/usr/bin/fish", {}}};
       },
       {}},
      {R"({"custom_shells":[{"label":"a","program":"sh","label":"b"}]})",
       [](const Config& c) {
         // A name repeated inside an element collapses before conversion, so the last `label`,
         // "b", wins and nothing is logged.
         return c.custom_shells == std::vector<CustomShell>{{"b", "sh", {}}};
       },
       {}},
      {R"({"custom_shells":[["Fish","fish",[],"x"]]})",
       [no_shells](const Config& c) { return c.custom_shells == no_shells; },
       {warning(R"([["Fish","fish",[],"x"]])", "invalid length 4, expected fewer elements in array")}},
      {R"({"custom_shells":[{"program":"zsh"},5]})",
       [](const Config& c) { return c.custom_shells.empty(); },
       {warning(R"([{"program":"zsh"},5])", "invalid type: integer `5`, expected struct CustomShell")}},
      {R"({"custom_shells":[["Fish",5]]})",
       [](const Config& c) { return c.custom_shells.empty(); },
       {warning(R"([["Fish",5]])", "invalid type: integer `5`, expected a string")}},
      {R"({"custom_shells":[{"program":null}]})",
       [](const Config& c) { return c.custom_shells.empty(); },
       {warning(R"([{"program":null}])", "invalid type: null, expected a string")}},
      {R"({"custom_shells":{"program":"zsh"}})",
       [](const Config& c) { return c.custom_shells.empty(); },
       {warning(R"({"program":"zsh"})", "invalid type: map, expected a sequence")}},
      {R"({"working_directory":{}})",
       [](const Config& c) {
         // An empty map gives strategy Inherit and an empty path.
         return c.working_directory == WorkingDirectory{WdStrategy::Inherit, ""};
       },
       {}},
      {R"({"working_directory":["home","/h"]})",
       [](const Config& c) {
         // Array form of working_directory: strategy first, then path.
         return c.working_directory == WorkingDirectory{WdStrategy::Home, "/h"};
       },
       {}},
      {R"({"working_directory":{"strategy":"elsewhere","path":"/tmp"}})",
       [](const Config& c) {
         // Here leniency works per field: only the bad strategy falls back to Inherit, "/tmp" is
         // kept, and the warning quotes just `"elsewhere"` instead of the whole object.
         return c.working_directory == WorkingDirectory{WdStrategy::Inherit, "/tmp"};
       },
       {warning(R"("elsewhere")", "unknown variant `elsewhere`, expected one of `inherit`, `home`, `custom`")}},
  };
  // Each case gets its own LogCapture so warnings from one read cannot leak into the next case's
  // check.
  for (const Case& c : cases) {
    // Failures inside the loop are labelled with the input text.
    SCOPED_TRACE(c.text);
    LogCapture log;
    auto config = from_text<Config>(c.text);
    // A lenient read must still succeed; the error text is printed if it does not.
    ASSERT_TRUE(config) << config.error().to_string();
    EXPECT_TRUE(c.holds(*config));
    // Compares both the text and the order of the warnings.
    EXPECT_EQ(log.warnings(), c.warnings);
    EXPECT_EQ(log.size(), c.warnings.size());
  }
}

// Reads a fixture that holds an invalid value for many lenient keys, including keys nested inside
// an ssh profile, and checks that the valid parts survive.
TEST(Lenient, EveryLenientKeyFallsBackToItsTypeDefaultNotTheRecords) {
  LogCapture log;
  auto config = from_text<Config>(testing::fixture("lenient.json"));
  ASSERT_TRUE(config) << config.error().to_string();
  // Exactly one ssh profile must survive, and this also guards the index used below.
  ASSERT_EQ(config->ssh_profiles.size(), 1u);

  Config expected;  // every key at its absent value, which for these is the type's default
  // The fixture's valid values survive beside the invalid ones, for example the working
  // directory's path even though its strategy was refused.
  expected.working_directory.path = "/tmp";
  expected.theme = "dark";
  ssh_profile::SshProfile profile;
  // The id is copied from the read result, so the comparison does not depend on its value.
  profile.id = config->ssh_profiles[0].id;
  profile.name = "kept";
  // The forward's kind falls back to Local, matching the `sideways` warning, while the rest of the
  // forward is kept.
  profile.forwards = {{ssh_profile::ForwardKind::Local, {}, {}, "kept"}};
  profile.credential_ref = keychain::CredentialRef{keychain::CredentialKind::Password, "kept"};
  expected.ssh_profiles = {profile};
  // Whole-object equality proves that every key not set above is at its absent value.
  EXPECT_EQ(*config, expected);
  EXPECT_EQ(config->right_panel_tab, RightPanelTab::Info);
  EXPECT_FALSE(config->link_file_open);

  // Reason fragments that several expected warnings share.
  const std::string map_of_one = "invalid value: map, expected map with a single key";
  const std::string string_or_map = "expected string or map";
  // Compared as an ordered list, so this fixes the sequence in which the reader reports the
  // fixture's invalid values.
  EXPECT_EQ(log.warnings(),
            (std::vector<std::string>{
                warning(R"("Mica")",
                        "unknown variant `Mica`, expected one of `auto`, `blur`, `mica`, `mica-alt`, "
                        "`acrylic`, `off`"),
                warning(R"([{"label":"zsh","program":5}])", "invalid type: integer `5`, expected a string"),
                warning("5", "invalid type: integer `5`, " + string_or_map),
                warning(R"("start")", "unknown variant `start`, expected `after-current` or `end`"),
                warning(R"("bottom")", "unknown variant `bottom`, expected `top` or `left`"),
                warning(R"("Changes")",
                        "unknown variant `Changes`, expected one of `info`, `changes`, `git`, `scm`, "
                        "`files`, `agents`, `search`, `usage`, `network`"),
                warning("null", "invalid type: null, " + string_or_map),
                warning(R"({"push":1})", "invalid type: integer `1`, expected unit"),
                warning("{}", map_of_one),
                warning(R"({"editing":null,"cooking":null})", map_of_one),
                warning(R"(["repo"])", "invalid type: sequence, " + string_or_map),
                warning(R"(["a",1])", "invalid type: integer `1`, expected a string"),
                warning("3", "invalid type: integer `3`, " + string_or_map),
                warning("true", "invalid type: boolean `true`, " + string_or_map),
                warning(R"("loud")", "unknown variant `loud`, " + BELL_TAGS),
                warning("1.5", "invalid type: floating point `1.5`, " + string_or_map),
                warning(R"("Ctrl")", "unknown variant `Ctrl`, expected one of `platform`, `ctrl`, `alt`, `none`"),
                warning(R"({"normal":{"x":2}})", "invalid type: map, expected unit"),
                warning(R"("elsewhere")", "unknown variant `elsewhere`, expected one of `inherit`, `home`, `custom`"),
                warning(R"("PublicKey")",
                        "unknown variant `PublicKey`, expected one of `auto`, `gssapi`, `password`, "
                        "`public-key`, `agent`, `keyboard-interactive`"),
                warning(R"("sideways")", "unknown variant `sideways`, expected one of `local`, `remote`, `dynamic`"),
                warning("5", "invalid type: integer `5`, " + string_or_map),
            }));
}

// Failures that no default can absorb: a top-level key given twice, truncated text, a non-string
// path, and a null working_directory.
TEST(Lenient, OnlyMalformedTextOrARepeatedKeyFailsTheFile) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"bell":"none","bell":"none"})", "duplicate field `bell` at line 1 column 22"},
      {R"({"custom_shells":[],"custom_shells":[]})", "duplicate field `custom_shells` at line 1 column 36"},
      {R"({"bell":{"none":)", "EOF while parsing a value at line 1 column 16"},
      {R"({"working_directory":{"strategy":"home","path":5}})",
       "invalid type: integer `5`, expected a string at line 1 column 48"},
      {R"({"working_directory":null})", "invalid type: null, expected struct WorkingDirectory at line 1 column 25"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    auto config = from_text<Config>(c.text);
    // The read must fail outright, not fall back to a default.
    ASSERT_FALSE(config) << c.text;
    // Positions are 1-based; in the first case column 22 is the colon after the second `"bell"`.
    EXPECT_EQ(config.error().to_string(), c.error);
    // A failed read reports only through its error and logs no warnings.
    EXPECT_EQ(log.size(), 0u) << c.text;
  }
}

TEST(Lenient, CollapseKeepsFirstPlaceAndLastValueAtEveryLevel) {
  // Duplicates appear at three levels: top-level `a` (1, then an object), `x` inside an array
  // element, and `z` inside the later `a`.
  auto value = base::json::parse(R"({"a":1,"b":[{"x":1,"y":2,"x":3}],"a":{"z":null,"z":true}})");
  ASSERT_TRUE(value);
  // `a` keeps its first place but takes the later object, whose own `z` collapses to true; `x`
  // becomes 3 and still comes before `y`.
  EXPECT_EQ(base::json::to_string(collapse_duplicates(*value)), R"({"a":{"z":true},"b":[{"x":3,"y":2}]})");
  // Only a value with a name given twice, at any level, needs the copy.
  EXPECT_TRUE(has_duplicate_keys(*value));
  // Repeated names in different objects, the same name at different depths, empty names, and a
  // bare scalar are not duplicates.
  for (const char* text : {R"({"a":[{"x":1},{"x":1}],"b":{"a":1}})", R"([1,{"":{"":[]}}])", "7"}) {
    auto distinct = base::json::parse(text);
    ASSERT_TRUE(distinct);
    EXPECT_FALSE(has_duplicate_keys(*distinct)) << text;
  }
  // A duplicate nested inside an object inside an array inside an object inside an array must
  // still be found.
  auto deep = base::json::parse(R"([{"a":[{"k":1,"k":2}]}])");
  ASSERT_TRUE(deep);
  EXPECT_TRUE(has_duplicate_keys(*deep));
}

}  // namespace
}  // namespace orvane_core::core::config
