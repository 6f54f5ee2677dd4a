#include "orvane_core/core/gitignore.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvane_core::core::gitignore {
namespace {

using std::filesystem::path;
using testing::TempDir;
using testing::write_file;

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
    ASSERT_TRUE(m.add_line(c.line));
    EXPECT_EQ(m.matched(c.relative, c.is_dir), c.expected);
  }
}

TEST(GitignoreGlob, LinesWithoutAValidPattern) {
  for (const char* line : {"", "# comment", "[unclosed", "dangling\\", "/", "!"}) {
    Matcher m;
    EXPECT_FALSE(m.add_line(line)) << line;
  }
}

TEST(GitignoreGlob, LastMatchingLineWins) {
  EXPECT_EQ(Matcher::from_bytes("x.txt\n!x.txt\n").matched("x.txt", false), Match::Whitelist);
  EXPECT_EQ(Matcher::from_bytes("!x.txt\nx.txt\n").matched("x.txt", false), Match::Ignore);
}

TEST(GitignoreGlob, FileBytes) {
  const Matcher bom = Matcher::from_bytes("\xEF\xBB\xBF*.bak\r\n");
  EXPECT_EQ(bom.matched("a.bak", false), Match::Ignore);
  const Matcher cut = Matcher::from_bytes("a\n\xFF\xFE\nb\n");
  EXPECT_EQ(cut.matched("a", false), Match::Ignore);
  EXPECT_EQ(cut.matched("b", false), Match::None);
  const Matcher invalid_line = Matcher::from_bytes("[bad\nok\n");
  EXPECT_EQ(invalid_line.matched("ok", false), Match::Ignore);
}

class GitignoreChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(r / "a/b");
    std::filesystem::create_directories(r / "sub");
  }
  path p(const char* relative) const { return r / relative; }

  TempDir dir;
  path r = dir.path() / "r";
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
      {"a/b/x.tmp", false, "", true},
      {"a/b/x.txt", false, "", false},
      {"a/keep.tmp", false, "", false},
      {"a/other.tmp", false, "", true},
      {"build", true, "", true},
      {"build", false, "", false},
      {"build/x.txt", false, "", false},
      {"sub/x.tmp", false, "sub", false},  // the root's own parent is not consulted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(chain.is_ignored(p(c.path), c.is_dir, r / c.root), c.ignored);
  }
  EXPECT_FALSE(chain.is_ignored(dir.path() / "s/x.tmp", false, r));
  EXPECT_FALSE(chain.is_ignored(dir.path() / "rx/x.tmp", false, r));  // /r/ab is not under /r/a
}

TEST_F(GitignoreChainTest, SiblingFileNotConsulted) {
  std::filesystem::create_directories(r / "b");
  write_file(r / "a/.gitignore", "c\n");
  EXPECT_FALSE(chain.is_ignored(r / "b/c", false, r));
  EXPECT_TRUE(chain.is_ignored(r / "a/c", false, r));
}

TEST_F(GitignoreChainTest, CachedUntilCleared) {
  EXPECT_FALSE(chain.is_ignored(r / "a/x.log", false, r));
  write_file(r / ".gitignore", "*.log\n");
  EXPECT_FALSE(chain.is_ignored(r / "a/x.log", false, r));
  chain.clear();
  EXPECT_TRUE(chain.is_ignored(r / "a/x.log", false, r));
}

TEST_F(GitignoreChainTest, NonFileGitignoreIsAbsent) {
  std::filesystem::create_directories(r / "a/.gitignore");
  std::filesystem::create_symlink(r / "missing", r / ".gitignore");
  EXPECT_FALSE(chain.is_ignored(r / "a/b/x", false, r));
}

}  // namespace
}  // namespace orvane_core::core::gitignore
