/*
 * Tests find_executable, which picks the GUI program to launch. When orvane_APP is set its value
 * alone decides, and it is reported missing unless it names a file; otherwise PATH pieces are
 * searched in order.
 */
#include "gui/find.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace orvane::gui {
namespace {

using orvane_core::testing::ScopedEnv;
using orvane_core::testing::TempDir;
using orvane_core::testing::write_file;

// Folds both outcomes into one string, so each expectation checks the path found or the exact
// error text.
std::string found() {
  auto path = find_executable();
  return path ? path->string() : "error: " + path.error().to_string();
}

// Looks beside the running test binary, found through /proc/self/exe; an orvane-app there would be
// found before the PATH directories set up below.
bool app_beside_this_program() {
  return std::filesystem::exists(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "orvane-app");
}

TEST(FindApp, TheVariableDecidesAlone) {
  TempDir dir;
  write_file(dir / "app", "");
  std::filesystem::create_directory(dir / "orvane-app");
  write_file(dir / "bin-orvane-app", "");
  // PATH names dir, where orvane-app is a directory, so no fallback could succeed; the messages
  // quote the value as set, empty included, with a non-UTF-8 byte shown as U+FFFD.
  ScopedEnv path("PATH", dir.path().string());

  ScopedEnv file("orvane_APP", (dir / "app").string());
  EXPECT_EQ(found(), (dir / "app").string());
  {
    ScopedEnv directory("orvane_APP", (dir / "orvane-app").string());
    EXPECT_EQ(found(),
              "error: orvane_APP points to " + (dir / "orvane-app").string() + ", but that file does not exist");
  }
  {
    ScopedEnv empty("orvane_APP", "");
    EXPECT_EQ(found(), "error: orvane_APP points to , but that file does not exist");
  }
  {
    ScopedEnv bytes("orvane_APP", (dir / "gone\xff").string());
    EXPECT_EQ(found(),
              "error: orvane_APP points to " + (dir / "gone\uFFFD").string() + ", but that file does not exist");
  }
}

TEST(FindApp, PathPiecesInOrderWithEmptyOnesMeaningTheCurrentDirectory) {
  if (app_beside_this_program()) GTEST_SKIP() << "an orvane-app lies beside the test program";
  ScopedEnv app("orvane_APP", std::nullopt);
  TempDir a, b, cwd;
  std::filesystem::create_directory(a / "orvane-app");  // a directory is passed over
  write_file(b / "orvane-app", "");
  {
    // "a::b" holds an empty piece between a and b; with no app in the working directory, the
    // search passes over a's directory and the empty piece and reaches b.
    ScopedEnv path("PATH", a.path().string() + "::" + b.path().string());
    EXPECT_EQ(found(), (b / "orvane-app").string());

    // Now the empty piece finds the working directory's app before b, and the result comes back
    // relative.
    write_file(cwd / "orvane-app", "");
    auto before = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    EXPECT_EQ(found(), "orvane-app");
    std::filesystem::current_path(before);
  }
  {
    ScopedEnv path("PATH", a.path().string());
    EXPECT_EQ(found(),
              "error: could not find orvane-app next to this CLI or on PATH — install orvane-app, or set orvane_APP");
  }
}

}  // namespace
}  // namespace orvane::gui
