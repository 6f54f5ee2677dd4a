/*
 * Checks how pane, tab and workspace addresses are parsed, and how the current context is read
 * from the environment. It then resolves parsed addresses against a fixed machine layout, which
 * holds duplicate names and ids that share a prefix.
 */
#include "address/address.h"

#include <gtest/gtest.h>

#include "address/resolve.h"
#include "orvane_core/base/record.h"
#include "support/scoped_env.h"

namespace orvane {
namespace {

using orvane_core::core::machine::Machine;
using orvane_core::testing::ScopedEnv;

TEST(PaneAddress, AcceptsDigitsWithOrWithoutPercent) {
  EXPECT_EQ(address::parse_pane("%3").value(), 3u);
  EXPECT_EQ(address::parse_pane("3").value(), 3u);
  EXPECT_EQ(address::parse_pane("%007").value(), 7u);
  // UINT64_MAX is the largest pane number taken; one more is refused below.
  EXPECT_EQ(address::parse_pane("18446744073709551615").value(), UINT64_MAX);
}

TEST(PaneAddress, RefusalQuotesTheTextAsGiven) {
  // Covers a bare %, empty text, a sign, an inner space, trailing letters, overflow by one, a
  // doubled % and a minus. The error always quotes the text exactly as given.
  for (std::string text : {"%", "", "%+3", "% 3", "3a", "%18446744073709551616", "%%3", "-3"}) {
    auto pane = address::parse_pane(text);
    ASSERT_FALSE(pane.has_value()) << text;
    EXPECT_EQ(pane.error().to_string(), "'" + text + "' is not a pane address — panes look like %42");
  }
}

TEST(TabAddress, NumbersAndFullIds) {
  auto seven = address::parse_tab("@7").value();
  EXPECT_EQ(std::get<address::TabRef::Index>(seven.ref).n, 7u);
  EXPECT_EQ(std::get<address::TabRef::Index>(address::parse_tab("7").value().ref).n, 7u);
  EXPECT_EQ(std::get<address::TabRef::Index>(address::parse_tab("@0").value().ref).n, 0u);
  // Upper-case hex is taken at parse time and kept verbatim in the Id.
  const std::string id = "0123ABCD-89ab-cdef-0123-456789abcdef";
  EXPECT_EQ(std::get<address::TabRef::Id>(address::parse_tab("@" + id).value().ref).text, id);
  EXPECT_EQ(std::get<address::TabRef::Id>(address::parse_tab(id).value().ref).text, id);
}

TEST(TabAddress, RefusalQuotesTheTextAsGiven) {
  // Refused: a missing index, a non-hex index, ids one hex digit short or long, a 'g', a '0' where
  // a hyphen belongs, and an index past UINT64_MAX.
  for (std::string text :
       {"@", "", "@x", "@0123abcd-89ab-cdef-0123-456789abcde", "@0123abcd-89ab-cdef-0123-456789abcdef0",
        "0123abcg-89ab-cdef-0123-456789abcdef", "0123abcd089ab-cdef-0123-456789abcdef", "@18446744073709551616"}) {
    auto tab = address::parse_tab(text);
    ASSERT_FALSE(tab.has_value()) << text;
    EXPECT_EQ(tab.error().to_string(),
              "'" + text + "' is not a tab address — @7 as numbered by `orvane ls`, or a full tab id");
  }
}

TEST(WorkspaceAddress, TheFourUuidFormsAreIdsAndAnythingElseIsAName) {
  const std::string lower = "0123abcd-89ab-cdef-0123-456789abcdef";
  // Hyphenated text in either case, 32 bare hex digits, braces and a urn:uuid: prefix all
  // normalize to the same lower-case id.
  for (std::string text : {lower, std::string("0123ABCD-89AB-CDEF-0123-456789ABCDEF"),
                           std::string("0123abcd89abcdef0123456789abcdef"), "{" + lower + "}", "urn:uuid:" + lower}) {
    auto ref = address::parse_workspace(text);
    ASSERT_TRUE(std::holds_alternative<address::WorkspaceRef::Id>(ref.ref)) << text;
    EXPECT_EQ(std::get<address::WorkspaceRef::Id>(ref.ref).to_string(), lower);
  }
  // Anything that is not a well-formed UUID, even one a single character off, becomes a name and
  // is kept verbatim.
  for (std::string text : {"", "dev", "0123abcd-89ab-cdef-0123-456789abcdeg"}) {
    auto ref = address::parse_workspace(text);
    ASSERT_TRUE(std::holds_alternative<address::WorkspaceRef::Name>(ref.ref)) << text;
    EXPECT_EQ(std::get<address::WorkspaceRef::Name>(ref.ref).text, text);
  }
}

TEST(Context, UnsetEmptyOrNonUnicodeVariablesAreAbsent) {
  ScopedEnv pane("orvane_PANE", "");
  ScopedEnv ws("orvane_WS", std::string("w\xff"));
  ScopedEnv dir("orvane_CONFIG_DIR", " /cfg ");
  auto context = address::Context::from_env();
  // An empty orvane_PANE and a non-UTF-8 orvane_WS count as unset, while the config dir keeps its
  // surrounding spaces.
  EXPECT_FALSE(context.env_pane);
  EXPECT_FALSE(context.env_ws);
  EXPECT_EQ(context.env_config_dir, " /cfg ");
  auto missing = address::pane_from_env(context);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "not inside a orvane shell — pass an explicit %pane/@tab/workspace");
}

TEST(Context, CurrentPaneComesFromTheVariable) {
  address::Context context;
  context.env_pane = "%12";
  EXPECT_EQ(address::pane_from_env(context).value(), 12u);
  // A set but non-numeric variable gets its own error, naming the variable and its value.
  context.env_pane = "shell";
  auto bad = address::pane_from_env(context);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().to_string(), "orvane_PANE='shell' is not a pane id; unset it or pass %pane explicitly");
}

// Four workspaces: "dev" (two tabs), an unnamed one without tabs, "dev"
// again (three tabs), and "ops" (one tab). The first two ids share the
// prefix "aaaa".
constexpr std::string_view LAYOUT = R"({"workspaces":[
  {"id":"aaaa1111-0000-4000-8000-000000000001","name":"dev","tabs":[
    {"id":"10000000-0000-4000-8000-000000000001","root":{"Leaf":{"pane":1}}},
    {"id":"10000000-0000-4000-8000-00000000000a","root":{"Leaf":{"pane":2}}}]},
  {"id":"aaaa2222-0000-4000-8000-000000000002","name":null,"tabs":[]},
  {"id":"bbbb3333-0000-4000-8000-000000000003","name":"dev","tabs":[
    {"id":"20000000-0000-4000-8000-000000000001","root":{"Leaf":{"pane":3}}},
    {"id":"20000000-0000-4000-8000-000000000002","root":{"Leaf":{"pane":4}}},
    {"id":"20000000-0000-4000-8000-000000000003","root":{"Leaf":{"pane":5}}}]},
  {"id":"cccc4444-0000-4000-8000-000000000004","name":"aaaa","tabs":[
    {"id":"30000000-0000-4000-8000-000000000001","root":{"Leaf":{"pane":6}}}]}
],"panes":[]})";

class Resolve : public ::testing::Test {
 protected:
  // Parsing the fixed layout must succeed; every test here starts from these four workspaces.
  Machine machine = orvane_core::base::json::from_text<Machine>(LAYOUT).value();
  const std::vector<orvane_core::core::machine::Workspace>& list = machine.workspaces;

  std::string workspace_of(std::string_view address) {
    auto w = resolve::workspace(list, address::parse_workspace(address));
    return w ? (*w)->id.to_string() : "error: " + w.error().to_string();
  }
  std::string tab_of(std::string_view address) {
    auto ref = address::parse_tab(address);
    if (!ref) return "parse error";
    auto t = resolve::tab(list, *ref);
    // Reduces a hit to "<first four chars of the workspace id> <tab id>", so expectations stay
    // short.
    return t ? t->first.to_string().substr(0, 4) + " " + t->second.to_string() : "error: " + t.error().to_string();
  }
};

TEST_F(Resolve, TabsAreNumberedAcrossWorkspaces) {
  auto entries = resolve::tab_entries(list);
  ASSERT_EQ(entries.size(), 6u);
  // Ordinals count from 1 across workspaces in order: dev gives @1 and @2, the unnamed workspace
  // has none, so the second dev's first tab is @3.
  EXPECT_EQ(entries[2].ordinal, 3u);
  EXPECT_EQ(entries[2].tab.to_string(), "20000000-0000-4000-8000-000000000001");
  EXPECT_EQ(tab_of("@3"), "bbbb 20000000-0000-4000-8000-000000000001");
  EXPECT_EQ(tab_of("6"), "cccc 30000000-0000-4000-8000-000000000001");
  EXPECT_EQ(resolve::ordinal_of(list, entries[5].tab), 6u);
  // A default-constructed id matches no tab, so it has no ordinal.
  EXPECT_FALSE(resolve::ordinal_of(list, {}));
}

TEST_F(Resolve, TabRefusals) {
  // @0 is refused because numbering starts at 1, and @7 because there are only six tabs.
  EXPECT_EQ(tab_of("@0"), "error: no tab @0 — `orvane ls` shows the @ numbers");
  EXPECT_EQ(tab_of("@7"), "error: no tab @7 — `orvane ls` shows the @ numbers");
  EXPECT_EQ(tab_of("@10000000-0000-4000-8000-00000000000a"), "aaaa 10000000-0000-4000-8000-00000000000a");
  // Ids match in their lower-case form only.
  EXPECT_EQ(tab_of("@10000000-0000-4000-8000-00000000000A"),
            "error: no tab with id 10000000-0000-4000-8000-00000000000A on this machine");
}

// Names are tried before id prefixes, so "aaaa" finds the workspace named aaaa even though two ids
// start with it. "aaa" names nothing and is a prefix of two ids, so it is ambiguous. Prefixes are
// case-sensitive, so "AAAA1111" fails as a name. A full UUID in any case is normalized, and an
// unknown one is reported in lower case.
TEST_F(Resolve, Workspaces) {
  struct Case {
    std::string address;
    std::string expected;
  } cases[] = {
      {"ops-missing", "error: no workspace named 'ops-missing' — `orvane ls` lists them"},
      {"dev", "error: 'dev' names 2 workspaces — address one by id (aaaa1111, bbbb3333)"},
      {"aaaa1111", "aaaa1111-0000-4000-8000-000000000001"},
      {"bbbb3333-0000", "bbbb3333-0000-4000-8000-000000000003"},
      {"b", "bbbb3333-0000-4000-8000-000000000003"},
      {"aaaa", "cccc4444-0000-4000-8000-000000000004"},  // a name before a prefix
      {"aaa", "error: id prefix 'aaa' matches 2 workspaces — use more characters"},
      {"AAAA1111", "error: no workspace named 'AAAA1111' — `orvane ls` lists them"},
      {"aaaa2222-0000-4000-8000-0000000000021",
       "error: no workspace named "
       "'aaaa2222-0000-4000-8000-0000000000021' — `orvane ls` lists them"},
      {"AAAA2222-0000-4000-8000-000000000002", "aaaa2222-0000-4000-8000-000000000002"},
      {"{aaaa2222-0000-4000-8000-000000000002}", "aaaa2222-0000-4000-8000-000000000002"},
      {"DDDD2222-0000-4000-8000-000000000002",
       "error: no workspace with id dddd2222-0000-4000-8000-000000000002 on this machine"},
      {"", "error: no workspace named '' — `orvane ls` lists them"},
  };
  for (const auto& c : cases) EXPECT_EQ(workspace_of(c.address), c.expected) << c.address;
}

TEST(ResolveEmpty, TheEmptyAddressNeverSelectsByPrefix) {
  // One workspace: the empty text would be a prefix of its id.
  auto one = orvane_core::base::json::from_text<Machine>(
                 R"({"workspaces":[{"id":"aaaa1111-0000-4000-8000-000000000001","name":"w","tabs":[]}]})")
                 .value();
  // The empty text would prefix every id, yet with no workspace of that name it still fails.
  auto w = resolve::workspace(one.workspaces, address::parse_workspace(""));
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().to_string(), "no workspace named '' — `orvane ls` lists them");

  // A workspace named with the empty text is still found by that name.
  auto named = orvane_core::base::json::from_text<Machine>(
                   R"({"workspaces":[{"id":"aaaa1111-0000-4000-8000-000000000001","name":"","tabs":[]}]})")
                   .value();
  EXPECT_TRUE(resolve::workspace(named.workspaces, address::parse_workspace("")).has_value());
}

TEST(ShortId, IsTheFirstEightCharacters) {
  auto id = orvane_core::base::Uuid::parse("ABCDEF01-0000-4000-8000-000000000001").value();
  // The eight characters come back lower-cased from an upper-case input.
  EXPECT_EQ(resolve::short_id(id), "abcdef01");
}

}  // namespace
}  // namespace orvane
