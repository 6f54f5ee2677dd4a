// Help screens against fixture files, byte for byte.

#include <filesystem>
#include <set>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "support/temp_dir.h"

namespace orvane::cli {
namespace {

// Reads the expected help text for a fixture base name from the source tree's help fixture
// directory, adding ".txt", so "root.long" reads "root.long.txt"; ORVANE_SOURCE_DIR has to be
// defined by the build for this to compile.
std::string fixture(const std::string& name) {
  return orvane_core::testing::read_file(std::filesystem::path(ORVANE_SOURCE_DIR) / "cli/tests/fixtures/help" /
                                         (name + ".txt"));
}

// Help, version and usage errors all come back on the error side of try_parse, so a parse that
// succeeds is itself a test failure here; a default Stop is then returned so the caller's checks
// fail instead of reading an absent error.
parser::Stop stop_of(const std::vector<std::string>& args) {
  auto cli = Cli::try_parse(args);
  EXPECT_FALSE(cli.has_value());
  return cli ? parser::Stop{} : cli.error();
}

// Splits on single spaces only: "ws ls" gives {"ws", "ls"}, and the root's "" gives no words at
// all, so the root's help is asked for with just the flag; two spaces in a row would give an empty
// word.
std::vector<std::string> split_words(const std::string& words) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < words.size()) {
    auto end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    out.push_back(words.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Every level of the command tree by its words: "" for the root, then
// "ls", …, "ws", "ws ls", … in the order of the help screens.
void collect_levels(const parser::CommandSpec& spec, const std::string& words, std::vector<std::string>& out,
                    std::vector<std::string>* leaves) {
  // Pre-order walk: a level is recorded before any of its subcommands, so a group always comes
  // before its children; only levels without subcommands count as leaves, and a null leaves
  // pointer skips that list.
  out.push_back(words);
  if (leaves && spec.subcommands.empty()) leaves->push_back(words);
  for (const auto& sub : spec.subcommands) {
    // Root children take their bare name, deeper levels join with one space, e.g. "ws" and then
    // "ws ls".
    collect_levels(sub, words.empty() ? sub.name : words + " " + sub.name, out, leaves);
  }
}

// Passing a vector also gathers the leaf words as a second output; the return value always holds
// every level, groups included.
std::vector<std::string> every_level(std::vector<std::string>* leaves = nullptr) {
  std::vector<std::string> out;
  collect_levels(Cli::command_tree(), "", out, leaves);
  return out;
}

// The words of every command the parsed record can name, from the records
// themselves, with whether a behaviour is attached.
template <class Variant>
void collect_behaviours(const std::string& above, std::vector<std::pair<std::string, bool>>& out) {
  // An immediately invoked template lambda expands over the variant's alternative indices, and the
  // fold calls one for each in declaration order, so out follows the records' order; a group
  // recurses into its nested command variant with its words as the prefix, while a leaf records
  // whether its entry has a run function.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&]<class T>(std::type_identity<T>) {
      std::string words = above.empty() ? std::string(T::entry.name) : above + " " + std::string(T::entry.name);
      if constexpr (is_group<T>) {
        collect_behaviours<decltype(T::cmd.cmd)>(words, out);
      } else {
        out.emplace_back(std::move(words), T::entry.run != nullptr);
      }
    };
    (one(std::type_identity<std::variant_alternative_t<I, Variant>>{}), ...);
  }
  (std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// Maps level words to a fixture base name: "" becomes "root", and spaces become underscores, so
// "pane split" becomes "pane_split".
std::string fixture_name(const std::string& words) {
  std::string name = words.empty() ? "root" : words;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

TEST(CliHelp, ShortHelpOfEveryLevelMatchesItsFixture) {
  for (const auto& words : every_level()) {
    auto args = split_words(words);
    args.push_back("-h");
    parser::Stop stop = stop_of(args);
    EXPECT_EQ(stop.status, 0) << words;
    EXPECT_FALSE(stop.to_stderr) << words;
    EXPECT_EQ(stop.text, fixture(fixture_name(words))) << words;
  }
}

// The pair lists must match exactly, order included: a record leaf without run, a record with no
// tree leaf, or the same leaves in another order all fail the comparison.
TEST(CliHelp, EveryCommandOfTheTreeHasABehaviourAndAHelpFixture) {
  std::vector<std::string> leaves;
  every_level(&leaves);
  ASSERT_FALSE(leaves.empty());
  std::vector<std::pair<std::string, bool>> behaviours;
  collect_behaviours<decltype(Command::cmd)>("", behaviours);
  std::vector<std::pair<std::string, bool>> every_leaf_runs;
  for (const auto& words : leaves) every_leaf_runs.emplace_back(words, true);
  EXPECT_EQ(behaviours, every_leaf_runs);
  auto dir = std::filesystem::path(ORVANE_SOURCE_DIR) / "cli/tests/fixtures/help";
  for (const auto& words : leaves) {
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / (fixture_name(words) + ".txt"))) << words;
  }
  // Nor does a fixture outlive its command.
  std::set<std::string> names;
  for (const auto& words : every_level()) names.insert(fixture_name(words));
  // For "send.long.txt" the stem is "send.long"; dropping the five characters of ".long" gives
  // "send", so long-help fixtures are checked against their command too.
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    std::string name = file.path().stem().string();
    if (name.ends_with(".long")) name.resize(name.size() - 5);
    EXPECT_TRUE(names.count(name)) << file.path();
  }
}

TEST(CliHelp, LongHelpDiffersWhereThereIsMoreToSay) {
  for (const auto& words : every_level()) {
    auto args = split_words(words);
    args.push_back("--help");
    std::string name = fixture_name(words);
    // Only these three levels have a separate long fixture; everywhere else --help must print
    // exactly what -h prints.
    bool has_long = name == "root" || name == "send" || name == "wait";
    EXPECT_EQ(stop_of(args).text, fixture(has_long ? name + ".long" : name)) << words;
  }
}

// The help command prints long help where a long fixture exists and the short one otherwise
// (server has none); "pane help split" resolves the target within the group just like "help pane
// split" does from the root.
TEST(CliHelp, HelpCommandShowsTheLongHelpOfItsTarget) {
  EXPECT_EQ(stop_of({"help"}).text, fixture("root.long"));
  EXPECT_EQ(stop_of({"help", "pane", "split"}).text, fixture("pane_split"));
  EXPECT_EQ(stop_of({"pane", "help", "split"}).text, fixture("pane_split"));
  EXPECT_EQ(stop_of({"help", "send"}).text, fixture("send.long"));
  EXPECT_EQ(stop_of({"server", "help"}).text, fixture("server"));
}

TEST(CliHelp, HelpCommandDescribesItself) {
  // Run both at the root and inside the pane group, because the usage line carries the path of the
  // level that the help command was given at.
  for (const std::string at : {"", "pane"}) {
    std::vector<std::string> args;
    if (!at.empty()) args.push_back(at);
    args.insert(args.end(), {"help", "help"});
    parser::Stop stop = stop_of(args);
    std::string path = at.empty() ? "orvane" : "orvane " + at;
    EXPECT_EQ(stop.status, 0);
    EXPECT_FALSE(stop.to_stderr);
    EXPECT_EQ(stop.text, "Print this message or the help of the given subcommand(s)\n\nUsage: " + path +
                             " help [COMMAND]...\n\nArguments:\n  [COMMAND]...  Print help for the subcommand(s)\n");
  }
}

// "-h" still wins when bundled after "-q", and "--help" wins after a global option and a full
// command path.
TEST(CliHelp, HelpWinsWhereverItStands) {
  EXPECT_EQ(stop_of({"send", "%3", "-qh"}).text, fixture("send"));
  EXPECT_EQ(stop_of({"--json", "ws", "rename", "--help"}).text, fixture("ws_rename"));
}

// A group given without a subcommand prints its own short help as an error (status 2, standard
// error), and a global option placed before it changes neither the text nor this outcome.
TEST(CliHelp, BareGroupShowsItsHelpOnStandardErrorWithStatusTwo) {
  for (const std::string group : {"ws", "tab", "pane", "machine", "server"}) {
    parser::Stop stop = stop_of({group});
    EXPECT_EQ(stop.status, 2);
    EXPECT_TRUE(stop.to_stderr);
    EXPECT_EQ(stop.text, fixture(group));
    EXPECT_EQ(stop_of({"--json", group}).text, fixture(group));
  }
}

// The alias sentence is in the long help only; -h must not mention aliases at all.
TEST(CliHelp, SendLongHelpEndsItsAboutWithTheAliasSentence) {
  std::string text = stop_of({"send", "--help"}).text;
  EXPECT_NE(text.find(". Aliases: return, cr, esc, del, bs, shift-tab, pgup, pgdn, pgdown.\n"), std::string::npos);
  EXPECT_EQ(stop_of({"send", "-h"}).text.find("Aliases"), std::string::npos);
}

}  // namespace
}  // namespace orvane::cli
