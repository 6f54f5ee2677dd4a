/*
 * Tests the shell-finding code. It covers choosing the login shell from trimmed sources, listing
 * PATH candidates and /etc/shells entries, and the name helpers. Inside a fake file tree it also
 * covers detect_shells and inventory. The ShellDiscovery fixture creates empty files under bin,
 * usr/bin and opt, a sh link to dash, a ksh directory and a shells list, then points ShellSources
 * at all of them instead of the real system.
 */
#include "orvane_core/core/shells.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "orvane_core/core/settings.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orvane_core::core::shells {
namespace {

using std::filesystem::path;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// database_shell is preferred over shell_env, each after trimming. A blank or absent value falls
// through to the next source, and when both fail the result is sh.
TEST(Shells, LoginShell) {
  const struct {
    std::optional<std::string> database, shell_env;
    std::string expected;
  } cases[] = {
      {"/usr/bin/zsh ", "/bin/bash", "/usr/bin/zsh"},
      {"", "\t/bin/fish\n", "/bin/fish"},
      {"  ", std::nullopt, "sh"},
      {std::nullopt, " ", "sh"},
  };
  for (const auto& c : cases) {
    ShellSources sources;
    sources.database_shell = c.database;
    sources.shell_env = c.shell_env;
    EXPECT_EQ(login_shell(sources), c.expected);
  }
  // With no sources given, the real system must still yield a non-empty shell.
  EXPECT_FALSE(login_shell().empty());
}

TEST(Shells, PathCandidatesAndEtcShells) {
  // Relative and empty PATH entries are dropped and the trailing slash ignored. Candidates are
  // ordered by shell name first and then by directory.
  const std::vector<std::string> candidates = path_shell_candidates("/usr/local/bin/:bin::/usr/bin");
  ASSERT_GE(candidates.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(candidates.begin(), candidates.begin() + 4),
            (std::vector<std::string>{"/usr/local/bin/bash", "/usr/bin/bash", "/usr/local/bin/zsh", "/usr/bin/zsh"}));
  EXPECT_EQ(candidates.size(), 24u);
  // Comment lines and blank lines are dropped, and entries are trimmed.
  EXPECT_EQ(parse_etc_shells("# list\n  /bin/zsh  \n\n/bin/sh\n"), (std::vector<std::string>{"/bin/zsh", "/bin/sh"}));
}

TEST(Shells, Names) {
  // A trailing slash is ignored, while "/", ".", ".." and "" come back unchanged.
  EXPECT_EQ(basename("/usr/bin/"), "bin");
  EXPECT_EQ(basename("/bin/zsh"), "zsh");
  for (const char* unchanged : {"/", ".", "..", ""}) EXPECT_EQ(basename(unchanged), unchanged);
  EXPECT_EQ(comparable_program_path("/no/such/shell"), "/no/such/shell");
}

class ShellDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"bin", "usr/bin", "opt"}) fs::create_directories(root / dir);
    for (const char* file :
         {"bin/bash", "usr/bin/bash", "usr/bin/zsh", "usr/bin/fish", "bin/dash", "usr/bin/NU", "opt/elvish"}) {
      write_file(root / file, "");
    }
    fs::create_symlink(root / "bin/dash", root / "bin/sh");
    // A directory sits where a ksh binary would be, so ksh must never be detected.
    fs::create_directories(root / "usr/bin/ksh");  // not a regular file
    write_file(root / "shells",
               "# shells\n  " + (root / "opt/elvish").native() + "  \n" + (root / "usr/bin/zsh").native() + "\n");
    sources.database_shell = (root / "bin/bash").native();
    sources.path_env = (root / "bin").native() + ":" + (root / "usr/bin").native();
    sources.etc_shells = root / "shells";
  }
  std::vector<std::string> labels(const std::vector<DetectedShell>& shells) {
    std::vector<std::string> out;
    for (const DetectedShell& s : shells) out.push_back(s.label);
    return out;
  }
  std::string p(const char* relative) { return (root / relative).native(); }

  TempDir dir;
  path root = dir.path();
  ShellSources sources;
};

// Each label appears once and the first path found wins, so bin/bash beats usr/bin/bash. A
// lowercase nu on PATH is labelled Nushell. Listed in the shells file, the uppercase NU is
// labelled Nushell too.
TEST_F(ShellDiscovery, FirstOfEachNameWins) {
  const std::vector<DetectedShell> shells = detect_shells(sources);
  EXPECT_EQ(labels(shells), (std::vector<std::string>{"bash", "zsh", "fish", "sh", "dash", "elvish"}));
  EXPECT_EQ(shells[0].program, p("bin/bash"));
  EXPECT_TRUE(shells[0].args_are_orvane_defaults);
  EXPECT_FALSE(shells[0].user_authored);
  sources.path_env = p("usr/bin");
  write_file(root / "usr/bin/nu", "");
  EXPECT_EQ(labels(detect_shells(sources))[3], "Nushell");
  sources.path_env.reset();
  write_file(root / "shells", p("usr/bin/NU") + "\n");
  EXPECT_EQ(labels(detect_shells(sources)), (std::vector<std::string>{"bash", "Nushell"}));
}

// Builds a Config holding only the given shell and custom_shells, then takes its inventory against
// the fixture sources.
TEST_F(ShellDiscovery, Inventory) {
  auto with = [&](std::optional<config::ShellConfig> shell, std::vector<config::CustomShell> custom = {}) {
    config::Config cfg{};
    cfg.shell = std::move(shell);
    cfg.custom_shells = std::move(custom);
    return inventory(cfg, sources);
  };
  {
    // A bare zsh matches the detected zsh at index 1. That entry then carries the configured args,
    // which are no longer marked as defaults.
    const ShellInventory inv = with(config::ShellConfig{"zsh", {"-l"}});
    EXPECT_EQ(inv.default_name, "zsh");
    EXPECT_EQ(inv.shells[1].program, "zsh");
    EXPECT_EQ(inv.shells[1].args, std::vector<std::string>{"-l"});
    EXPECT_FALSE(inv.shells[1].args_are_orvane_defaults);
  }
  {
    // A configured program that isn't found becomes a new first entry with " (Configured)"
    // appended.
    const ShellInventory inv = with(config::ShellConfig{"/missing/fish", {}});
    EXPECT_EQ(inv.default_name, "fish (Configured)");
    EXPECT_EQ(inv.shells[0].label, "fish (Configured)");
    EXPECT_EQ(inv.shells[0].program, "/missing/fish");
  }
  {
    // A blank program is ignored, and the default falls back to the database shell, bash.
    const ShellInventory inv = with(config::ShellConfig{"  ", {}});
    EXPECT_EQ(inv.default_name, "bash");
  }
  {
    // The ".." path resolves to the detected zsh, so it is matched rather than added.
    const ShellInventory inv = with(config::ShellConfig{p("bin/../usr/bin/zsh"), {}});
    EXPECT_EQ(inv.default_name, "zsh");
  }
  {
    testing::LogCapture log;
    // An empty name takes the program's basename. Each label clash appends another " (Custom)",
    // giving "bash (Custom)" and then "bash (Custom) (Custom)". A blank program is skipped with
    // one warning that names its index.
    const ShellInventory inv = with(std::nullopt, {{"", "/bin/bash", {}}, {"bash", "/bin/bash", {}}, {"x", "  ", {}}});
    const auto& s = inv.shells;
    EXPECT_EQ(s[s.size() - 2].label, "bash (Custom)");
    EXPECT_EQ(s.back().label, "bash (Custom) (Custom)");
    EXPECT_TRUE(s.back().user_authored);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, base::log::Level::Warn);
    EXPECT_EQ(log.lines()[0].target, "orvane_core::core::shells");
    EXPECT_EQ(log.lines()[0].message, "custom_shells[2] has no program; skipping it");
  }
  // A database shell that is not a regular file still becomes default_name, but it never appears
  // among the listed entries.
  sources.database_shell = p("usr/bin/ksh");
  const ShellInventory inv = with(std::nullopt);
  EXPECT_EQ(inv.default_name, "ksh");
  for (const DetectedShell& s : inv.shells) EXPECT_NE(s.label, "ksh");
}

}  // namespace
}  // namespace orvane_core::core::shells
