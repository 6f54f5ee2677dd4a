/*
 * Tests how the configuration directory is chosen. A set-once process override comes first, then a
 * non-empty orvane_CONFIG_DIR taken verbatim, then HOME with .config/orvane appended, and
 * otherwise nothing. ScopedEnv restores the two variables after each test. The override cases run
 * in death-test children because the override cannot be reset within one process. No case expects
 * the directory to be created.
 */
#include <stdlib.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/core/config.h"

namespace orvane_core::core::config {
namespace {

namespace fs = std::filesystem;

// An empty optional unsets the variable; any value, even an empty string, overwrites it.
void set_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

// Puts orvane_CONFIG_DIR and HOME back as they were when the test ends.
class ScopedEnv {
 public:
  // Both variables are captured at construction, so the destructor restores what was there before
  // any set call.
  ScopedEnv() : config_(get("orvane_CONFIG_DIR")), home_(get("HOME")) {}
  ~ScopedEnv() {
    set_env("orvane_CONFIG_DIR", config_);
    set_env("HOME", home_);
  }
  void set(const std::optional<std::string>& config, const std::optional<std::string>& home) {
    set_env("orvane_CONFIG_DIR", config);
    set_env("HOME", home);
  }

 private:
  static std::optional<std::string> get(const char* name) {
    const char* value = ::getenv(name);
    // An unset variable is kept as nullopt, distinct from one set to the empty string, so
    // restoring can recreate either state.
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  std::optional<std::string> config_;
  std::optional<std::string> home_;
};

std::optional<std::string> native(const std::optional<fs::path>& path) {
  return path ? std::optional<std::string>(path->native()) : std::nullopt;
}

TEST(ConfigDir, EnvironmentThenHome) {
  struct Case {
    std::optional<std::string> config_env;
    std::optional<std::string> home;
    std::optional<std::string> expected;
  };
  const std::optional<std::string> unset;
  // An empty orvane_CONFIG_DIR counts as unset. A non-empty one is returned byte for byte, with no
  // tilde expansion, trimming or checking. HOME gets a slash only when it lacks a trailing one, so
  // "/" gives "/.config/orvane". An unset or empty HOME with no usable variable yields no
  // directory.
  const std::vector<Case> cases = {
      {unset, "/home/u", "/home/u/.config/orvane"},
      {unset, "/home/u/", "/home/u/.config/orvane"},
      {unset, "/", "/.config/orvane"},
      {unset, "home//u", "home//u/.config/orvane"},
      {"", "/home/u", "/home/u/.config/orvane"},
      {"relative/dir", "/home/u", "relative/dir"},
      {"~/cfg", "/home/u", "~/cfg"},
      {" /cfg/", "/home/u", " /cfg/"},
      {"/x/\xFF\xFE/cfg", "/home/u", "/x/\xFF\xFE/cfg"},
      {"/cfg", unset, "/cfg"},
      {unset, "/home/\xC0/", "/home/\xC0/.config/orvane"},
      {unset, unset, unset},
      {unset, "", unset},
      {"", "", unset},
  };
  ScopedEnv env;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.config_env) + " " + ::testing::PrintToString(c.home));
    env.set(c.config_env, c.home);
    EXPECT_EQ(native(config_dir()), c.expected);
    // The home rule alone never looks at orvane_CONFIG_DIR.
    std::optional<std::string> from_home;
    // Builds the expected home-only answer: append a slash unless HOME already ends in one, then
    // .config/orvane; an unset or empty HOME gives nothing.
    if (c.home && !c.home->empty()) {
      from_home = *c.home + (c.home->back() == '/' ? "" : "/") + ".config/orvane";
    }
    EXPECT_EQ(native(default_config_dir()), from_home);
  }
}

TEST(ConfigDir, MissingDirectoryIsReturnedAndNotCreated) {
  ScopedEnv env;
  // Removing the path first guarantees it does not exist before config_dir is asked for it.
  const fs::path missing = fs::path(::testing::TempDir()) / "orvane-config-dir-test-missing";
  fs::remove_all(missing);
  env.set(missing.native(), "/home/u");
  EXPECT_EQ(config_dir(), missing);
  EXPECT_FALSE(fs::exists(missing));
  env.set(std::nullopt, missing.native());
  EXPECT_EQ(config_dir(), missing / ".config/orvane");
  EXPECT_FALSE(fs::exists(missing));
}

// The override is set-once for the whole process, so these run in a child
// that reports failures on stderr and exits with their number.
int check(bool ok, const char* what) {
  // Returns one per failure, so the sum becomes the child's exit code and EXPECT_EXIT demands
  // zero.
  if (!ok) std::fprintf(stderr, "failed: %s\n", what);
  return ok ? 0 : 1;
}

[[noreturn]] void fill_override_twice() {
  ::setenv("orvane_CONFIG_DIR", "/b", 1);
  ::setenv("HOME", "/home/u", 1);
  // Before any override is filled, orvane_CONFIG_DIR wins over HOME.
  int failures = check(config_dir() == fs::path("/b"), "before the fill the environment decides");
  set_config_dir_override("/a");
  failures += check(config_dir() == fs::path("/a"), "override beats orvane_CONFIG_DIR");
  set_config_dir_override("/b");
  // Only the first set_config_dir_override call takes effect; this later one is ignored.
  failures += check(config_dir() == fs::path("/a"), "a second fill is dropped");
  ::unsetenv("orvane_CONFIG_DIR");
  ::unsetenv("HOME");
  failures += check(config_dir() == fs::path("/a"), "override needs no environment");
  // default_config_dir follows only HOME, so with HOME unset it is empty even while an override is
  // in force.
  failures += check(!default_config_dir(), "the home rule ignores the override");
  // _Exit ends the child at once without destructors or atexit handlers, so the exit code alone
  // carries the result.
  std::_Exit(failures);
}

[[noreturn]] void fill_override_with_empty_path() {
  ::setenv("orvane_CONFIG_DIR", "/b", 1);
  ::setenv("HOME", "/home/u", 1);
  // An empty path still uses up the single fill. config_dir returns it instead of falling back to
  // the environment, and the later "/a" is dropped.
  set_config_dir_override(fs::path());
  const auto dir = config_dir();
  int failures = check(dir && dir->empty(), "an empty override is returned as is");
  set_config_dir_override("/a");
  failures += check(config_dir() == fs::path(), "an empty override is still filled");
  std::_Exit(failures);
}

TEST(ConfigDirDeathTest, OverrideIsFilledOnceAndGoesFirst) {
  // Each function runs in its own child process, so the set-once override starts unfilled in each.
  EXPECT_EXIT(fill_override_twice(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(fill_override_with_empty_path(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvane_core::core::config
