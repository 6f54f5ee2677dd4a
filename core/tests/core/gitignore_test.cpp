/*
 * Tests gitignore matching. Matcher parses pattern lines and answers Ignore, Whitelist or None for
 * a path relative to the file's directory. GitignoreChain reads .gitignore files from a root down
 * to a path and caches what it reads. One table drives two tests: AsGitAnswers runs it through
 * Matcher, and GitAgrees runs it through git check-ignore in a scratch repository, skipping when
 * git is absent. The remaining tests cover refused lines, last-match order, raw file bytes and
 * which directories' files a chain consults.
 */
#include "orvane_core/core/gitignore.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace orvane_core::core::gitignore {
namespace {

using std::filesystem::path;
using testing::TempDir;
using testing::write_file;

// Bracket expressions and the wildcards around them, and escapes at the end
// of a line, each answer as git gives it: GitAgrees below asks git itself, so
// this table cannot drift from it.
struct GitCase {
  const char* pattern;
  const char* path;  // relative to the .gitignore's directory
  bool ignored;
  // Set for rows whose path must be a directory; GitAgrees creates it so git sees a directory.
  bool is_dir = false;
};
// Every row must hold for both Matcher and git, so a new row has to pass both tests. For example,
// "ba[z-a]" matches only "baz" because a reversed range holds just its first character. "c\\/"
// never matches, since the escaped slash is not a directory mark.
constexpr GitCase GIT_CASES[] = {
    // Classes: ASCII only, case-sensitive, and no vertical tab or form feed in "space".
    {"[[:alpha:]]x", "qx", true},
    {"[[:alpha:]]x", "Qx", true},
    {"[[:alpha:]]x", "1x", false},
    {"[[:alpha:]]x", "\xC3\xA9x", false},
    {"[[:digit:]]*.log", "7a.log", true},
    {"[[:digit:]]*.log", "a7.log", false},
    {"[![:space:]]z", "az", true},
    {"[![:space:]]z", " z", false},
    {"[[:upper:]]", "Q", true},
    {"[[:upper:]]", "q", false},
    {"[[:lower:]]", "q", true},
    {"[[:lower:]]", "Q", false},
    {"[a-c[:upper:]]", "b", true},
    {"[a-c[:upper:]]", "Z", true},
    {"[a-c[:upper:]]", "d", false},
    {"[[:alnum:]_]*.tmp", "_x.tmp", true},
    {"[[:alnum:]_]*.tmp", "9.tmp", true},
    {"[[:alnum:]_]*.tmp", "-x.tmp", false},
    {"[[:punct:]]x", "~x", true},
    {"[[:punct:]]x", "_x", true},
    {"[[:punct:]]x", "ax", false},
    {"[[:xdigit:]]x", "Fx", true},
    {"[[:xdigit:]]x", "gx", false},
    {"[[:space:]]x", " x", true},
    {"[[:space:]]x", "\tx", true},
    {"[[:space:]]x", "\rx", true},
    {"[[:space:]]x", "\vx", false},
    {"[[:space:]]x", "\fx", false},
    {"[[:blank:]]x", "\tx", true},
    {"[[:blank:]]x", "\nx", false},
    {"[[:print:]]x", " x", true},
    {"[[:print:]]x", "\tx", false},
    {"[[:graph:]]x", "~x", true},
    {"[[:graph:]]x", " x", false},
    {"[[:cntrl:]]x", "\tx", true},
    {"[[:cntrl:]]x", "\x7Fx", true},
    {"[[:cntrl:]]x", " x", false},
    {"[[:digit:]]x", "5x", true},
    {"[^[:digit:]]x", "ax", true},
    {"[^[:digit:]]x", "5x", false},
    {"[[:alpha:][:digit:]]x", "7x", true},
    {"[[:alpha:][:digit:]]x", "-x", false},
    {"[[:digit:]-z]x", "-x", true},
    {"[[:digit:]-z]x", "zx", true},
    {"[[:digit:]-z]x", "ex", false},
    {"a/[[:digit:]]", "a/7", true},
    // Malformed classes: an unknown name or an unclosed bracket matches nothing; a "[:" without
    // its ":]" is a plain "[".
    {"[[:foo:]]x", "fx", false},
    {"[a[:foo:]]x", "ax", false},
    {"[[:ALPHA:]]x", "ax", false},
    {"[[::]]x", ":x", false},
    {"[[:]]x", ":]x", true},
    {"[[:alpha]]x", "a]x", true},
    {"[[:alpha]]x", "ax", false},
    {"x[[:a]b:]]", "xab:]]", true},
    {"[[:alpha:]x", "ax", false},
    {"[[=a=]]x", "a]x", true},
    {"[[.a.]]x", ".]x", true},
    {"[[:al\\pha:]]x", "ax", false},
    {"[[:alpha:\\]]x", "]x", true},
    {"[\\[:alpha:]]x", ":]x", true},
    {"[a-[:digit:]]x", "a]x", true},
    {"[a-[:digit:]]x", "5]x", false},
    // Ranges (a reversed one holds its first character), "]" first, negation.
    {"ba[z-a]", "baz", true},
    {"ba[z-a]", "bay", false},
    {"ba[z-a]", "baa", false},
    {"b[c-a-e]", "b-", true},
    {"b[c-a-e]", "bd", false},
    {"b[c-a-e]", "be", true},
    {"[a-c-e]x", "-x", true},
    {"[a-c-e]x", "dx", false},
    {"[]-a]x", "^x", true},
    {"[]-a]x", "bx", false},
    {"[]a]x", "ax", true},
    {"[!]]x", "]x", false},
    {"[!]]x", "ax", true},
    {"[^]]x", "]x", false},
    {"[!]a]x", "bx", true},
    {"[!]a]x", "ax", false},
    {"[a-]x", "-x", true},
    {"[-a]x", "-x", true},
    {"[!-a]x", "-x", false},
    {"[!-a]x", "bx", true},
    {"[+--]x", ",x", true},
    {"x[]-]]", "x-]", true},
    {"x[]-]]", "x]", false},
    {"[[]x", "[x", true},
    {"[[-a]x", "\\x", true},
    // Escapes inside brackets.
    {"[\\]]x", "]x", true},
    {"[\\\\]x", "\\x", true},
    {"[a\\-z]x", "-x", true},
    {"[a\\-z]x", "bx", false},
    {"[\\a-\\c]x", "bx", true},
    {"[\\!a]x", "!x", true},
    {"[\\^a]x", "^x", true},
    {"[a-\\]]x", "ax", true},
    {"[a-\\]]x", "bx", false},
    // Never closed.
    {"[abc", "[abc", false},
    {"x[", "x[", false},
    {"[!]", "[!]", false},
    {"[]", "[]", false},
    {"[a\\]", "a]", false},
    // With the other wildcards.
    {"*[!a]", "bab", true},
    {"*[!a]", "ba", false},
    {"a[/]b", "a/b", false},
    {"a[!x]b", "a/b", false},
    {"**/[a-c]x", "d/e/bx", true},
    {"x[*]", "x*", true},
    {"x[*]", "xa", false},
    {"x[?]", "x?", true},
    {"[a/]b", "ab", true},
    {"[a/]b", "d/ab", false},
    {"*.[ch]", "d/x.h", true},
    {"*.[ch]", "x.o", false},
    // Escapes before a trailing space or slash pair off from the start of the line: an escaped
    // backslash leaves the space to be trimmed and the slash to mark a directory.
    {"a\\ ", "a ", true},
    {"a\\ ", "a", false},
    {"a\\\\ ", "a\\", true},
    {"a\\\\ ", "a\\ ", false},
    {"a\\\\  ", "a\\", true},
    {"a\\\\\\ ", "a\\ ", true},
    {"a\\\\\\ ", "a\\", false},
    {"a\\  ", "a ", true},
    {"a\\  ", "a  ", false},
    {"a \\ ", "a  ", true},
    {"a\\\\\\\\ ", "a\\\\", true},
    {"c\\\\/", "c\\", true, true},
    {"c\\\\/", "c\\", false},
    {"c\\/", "c\\", false, true},
    {"c\\/", "c", false, true},
    {"c\\\\\\/", "c\\", false, true},
    {"c\\\\\\\\/", "c\\\\", true, true},
};

// Labels a failing row by pattern and path in both table-driven tests.
std::string case_name(const GitCase& c) { return std::string(c.pattern) + " on " + c.path; }

TEST(GitignoreGlob, Patterns) {
  const struct {
    const char* line;
    const char* relative;
    bool is_dir;
    Match expected;
  } cases[] = {
      {"*.tmp", "a/b/x.tmp", false, Match::Ignore},
      {"*.tmp", "a/b/x.txt", false, Match::None},
      {"!keep.tmp", "keep.tmp", false, Match::Whitelist},
      {"build/", "build", true, Match::Ignore},
      {"build/", "build", false, Match::None},
      {"build/", "build/x.txt", false, Match::None},
      {"/top", "top", false, Match::Ignore},
      {"/top", "a/top", false, Match::None},
      {"a/b", "a/b", false, Match::Ignore},
      {"a/b", "x/a/b", false, Match::None},
      {"**/logs", "x/y/logs", true, Match::Ignore},
      {"**/logs", "logs", true, Match::Ignore},
      {"logs/**", "logs/a/b", false, Match::Ignore},
      {"logs/**", "logs", true, Match::None},
      {"a/**/b", "a/b", false, Match::Ignore},
      {"a/**/b", "a/x/y/b", false, Match::Ignore},
      {"a/*/b", "a/x/y/b", false, Match::None},
      {"a**b", "axyb", false, Match::Ignore},
      {"a**b", "ax/yb", false, Match::None},
      {"f?o", "foo", false, Match::Ignore},
      {"f?o", "f\xC3\xBCo", false, Match::Ignore},
      {"[a-c]x", "bx", false, Match::Ignore},
      {"[!a-c]x", "bx", false, Match::None},
      {"[]]x", "]x", false, Match::Ignore},
      {"\\#hash", "#hash", false, Match::Ignore},
      {"\\!bang", "!bang", false, Match::Ignore},
      {"star\\*", "star*", false, Match::Ignore},
      {"star\\*", "stars", false, Match::None},
      {"trail   ", "trail", false, Match::Ignore},
      {"space\\ ", "space ", false, Match::Ignore},
      {"Case", "case", false, Match::None},
      {"/*.c", "y.c", false, Match::Ignore},
      {"/*.c", "x/y.c", false, Match::None},
      {"/ab*", "abx/c", false, Match::None},
      {"/ab*", "abx", false, Match::Ignore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " on " + c.relative);
    Matcher m;
    // add_line reports whether the line held a valid pattern; every line in this table must.
    ASSERT_TRUE(m.add_line(c.line));
    EXPECT_EQ(m.matched(c.relative, c.is_dir), c.expected);
  }
}

TEST(GitignoreGlob, AsGitAnswers) {
  for (const GitCase& c : GIT_CASES) {
    SCOPED_TRACE(case_name(c));
    Matcher m;
    (void)m.add_line(c.pattern);  // a malformed one is skipped and so matches nothing
    // Only Ignore counts as ignored; no row expects Whitelist.
    EXPECT_EQ(m.matched(c.path, c.is_dir) == Match::Ignore, c.ignored);
  }
}

// Runs git with its own configuration files kept out, through env so that
// git is looked up on PATH.
testing::Finished run_git(const path& repo, std::vector<std::string> args) {
  testing::Launch launch;
  launch.argv = {"/usr/bin/env", "git", "-C", repo.native()};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  // Setting GIT_CONFIG_NOSYSTEM and pointing GIT_CONFIG_GLOBAL at /dev/null keep system and user
  // settings out. GIT_DIR and GIT_WORK_TREE are removed so inherited values cannot point git at
  // another repository.
  launch.env = {{"GIT_CONFIG_NOSYSTEM", "1"},
                {"GIT_CONFIG_GLOBAL", "/dev/null"},
                {"GIT_DIR", std::nullopt},
                {"GIT_WORK_TREE", std::nullopt}};
  return testing::run(launch);
}

TEST(GitignoreGlob, GitAgrees) {
  TempDir dir;
  const testing::Finished version = run_git(dir.path(), {"--version"});
  // env exits with 127 when it cannot find the program, so that status means git is missing and
  // the test is skipped instead of failed.
  if (version.exit_code == 127) GTEST_SKIP() << "git is not on PATH";
  ASSERT_EQ(version.exit_code, 0) << version.stderr_text;
  const testing::Finished init = run_git(dir.path(), {"init", "-q"});
  ASSERT_EQ(init.exit_code, 0) << init.stderr_text;
  for (const GitCase& c : GIT_CASES) {
    SCOPED_TRACE(case_name(c));
    // The file is rewritten for each row, so only that row's pattern is in force.
    write_file(dir.path() / ".gitignore", std::string(c.pattern) + "\n");
    // git takes a path that does not exist for a file.
    if (c.is_dir) std::filesystem::create_directory(dir.path() / c.path);
    // "./" keeps a leading colon from reading as pathspec magic.
    const testing::Finished check = run_git(dir.path(), {"-c", "core.ignorecase=false", "check-ignore", "--no-index",
                                                         "-q", "--", std::string("./") + c.path});
    // The directory is removed before the next row, so a later row with the same path is checked
    // as a file.
    if (c.is_dir) std::filesystem::remove(dir.path() / c.path);
    // check-ignore -q exits 0 for an ignored path and 1 for one that is not, and any other status
    // stops the test. core.ignorecase=false keeps matching case-sensitive, and --no-index applies
    // the rules without looking at the index.
    ASSERT_TRUE(check.exit_code == 0 || check.exit_code == 1) << check.exit_code << ": " << check.stderr_text;
    EXPECT_EQ(check.exit_code == 0, c.ignored);
  }
}

TEST(GitignoreGlob, LinesWithoutAValidPattern) {
  // Empty and comment lines, an unclosed bracket, an unknown class, a trailing lone backslash, and
  // a lone slash or bang all leave no pattern.
  for (const char* line : {"", "# comment", "[unclosed", "[[:nonesuch:]]", "dangling\\", "/", "!"}) {
    Matcher m;
    EXPECT_FALSE(m.add_line(line)) << line;
  }
}

TEST(GitignoreGlob, LastMatchingLineWins) {
  // Later lines override earlier ones, so file order decides between an ignore and its negation.
  EXPECT_EQ(Matcher::from_bytes("x.txt\n!x.txt\n").matched("x.txt", false), Match::Whitelist);
  EXPECT_EQ(Matcher::from_bytes("!x.txt\nx.txt\n").matched("x.txt", false), Match::Ignore);
}

TEST(GitignoreGlob, FileBytes) {
  // A leading byte-order mark is skipped and the CRLF ending trimmed, leaving the pattern *.bak.
  const Matcher bom = Matcher::from_bytes("\xEF\xBB\xBF*.bak\r\n");
  EXPECT_EQ(bom.matched("a.bak", false), Match::Ignore);
  // Reading stops at the raw-byte line: "a" before it still applies, but "b" after it is never
  // loaded.
  const Matcher cut = Matcher::from_bytes("a\n\xFF\xFE\nb\n");
  EXPECT_EQ(cut.matched("a", false), Match::Ignore);
  EXPECT_EQ(cut.matched("b", false), Match::None);
  // A line with a bad pattern, by contrast, is skipped, and later lines still load.
  const Matcher invalid_line = Matcher::from_bytes("[bad\nok\n");
  EXPECT_EQ(invalid_line.matched("ok", false), Match::Ignore);
}

class GitignoreChainTest : public ::testing::Test {
 protected:
  // r sits one level under the temp directory, so paths beside it (s, rx) can show that nothing
  // outside the root is consulted.
  void SetUp() override {
    std::filesystem::create_directories(r / "a/b");
    std::filesystem::create_directories(r / "sub");
  }
  path p(const char* relative) const { return r / relative; }

  TempDir dir;
  // r is declared after dir, so dir's path exists when r is built from it.
  path r = dir.path() / "r";
  // One chain per test; its cache lives as long as the fixture.
  GitignoreChain chain;
};

TEST_F(GitignoreChainTest, DeepestFileDecides) {
  write_file(r / ".gitignore", "*.tmp\nbuild/\n");
  write_file(r / "a/.gitignore", "!keep.tmp\n");
  const struct {
    const char* path;
    bool is_dir;
    const char* root;
    bool ignored;
  } cases[] = {
      {"a/b/x.tmp", false, "", true},    {"a/b/x.txt", false, "", false},    {"a/keep.tmp", false, "", false},
      {"a/other.tmp", false, "", true},  {"build", true, "", true},          {"build", false, "", false},
      {"build/x.txt", false, "", false}, {"sub/x.tmp", false, "sub", false},  // the root's own parent is not consulted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The third argument is the root, and only .gitignore files from it down to the path's
    // directory are read. With root "sub", the top-level *.tmp has no effect.
    EXPECT_EQ(chain.is_ignored(p(c.path), c.is_dir, r / c.root), c.ignored);
  }
  EXPECT_FALSE(chain.is_ignored(dir.path() / "s/x.tmp", false, r));
  // A path outside the root is never ignored; the root check compares whole path components, not
  // string prefixes.
  EXPECT_FALSE(chain.is_ignored(dir.path() / "rx/x.tmp", false, r));  // /r/ab is not under /r/a
}

TEST_F(GitignoreChainTest, SiblingFileNotConsulted) {
  std::filesystem::create_directories(r / "b");
  write_file(r / "a/.gitignore", "c\n");
  // A .gitignore in a sibling directory is not on the path from the root, so it does not apply.
  EXPECT_FALSE(chain.is_ignored(r / "b/c", false, r));
  EXPECT_TRUE(chain.is_ignored(r / "a/c", false, r));
}

TEST_F(GitignoreChainTest, CachedUntilCleared) {
  EXPECT_FALSE(chain.is_ignored(r / "a/x.log", false, r));
  write_file(r / ".gitignore", "*.log\n");
  // The chain has cached that r/.gitignore was absent, so the newly written file is not seen until
  // clear().
  EXPECT_FALSE(chain.is_ignored(r / "a/x.log", false, r));
  chain.clear();
  EXPECT_TRUE(chain.is_ignored(r / "a/x.log", false, r));
}

TEST_F(GitignoreChainTest, NonFileGitignoreIsAbsent) {
  // A directory or a dangling symlink named .gitignore is treated as no file, without an error.
  std::filesystem::create_directories(r / "a/.gitignore");
  std::filesystem::create_symlink(r / "missing", r / ".gitignore");
  EXPECT_FALSE(chain.is_ignored(r / "a/b/x", false, r));
}

}  // namespace
}  // namespace orvane_core::core::gitignore
