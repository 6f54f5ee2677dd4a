/*
 * Tests the CLI's no-subcommand path: telling a path from a mistyped subcommand, expanding a
 * leading tilde from HOME or USERPROFILE, checking that a path names a directory while keeping it
 * as written, and asking a running GUI to open. The open tests run over a FakeBackend. Its reply
 * map is keyed by request name, and its requests list records each request in a debug-style text
 * form, so the tests check both the result and what was sent. ask_gui_open reports a failed
 * request inside its answer. open_app turns a wrong reply, a machine option or a mistyped word
 * into an error.
 */
#include "commands/app.h"

#include <gtest/gtest.h>

#include "commands/fake_backend.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace orvane::commands {
namespace {

using orvane::testing::FakeBackend;
using orvane::testing::reply;
using orvane_core::base::json::to_string;
using orvane_core::testing::ScopedEnv;
using orvane_core::testing::TempDir;

// A word counts as a path by its shape. ".", "..", a leading tilde and any forward or back slash
// qualify even when nothing is there, as "/nowhere/at/all" shows. Plain words such as "lsx" and
// the empty string do not, and a word holding a byte that is not valid UTF-8 is refused even with
// a slash in it.
TEST(NamesAPath, TellsAPathFromAMistypedCommand) {
  TempDir dir;
  // The last case passes this existing regular file by its full path, so a file counts as a path,
  // not only a directory.
  orvane_core::testing::write_file(dir / "plain-file", "x");
  struct Case {
    std::string word;
    bool path;
  };
  const Case cases[] = {
      {".", true},       {"..", true},      {"/nowhere/at/all", true}, {"~", true},
      {"~nobody", true}, {"sub/dir", true}, {"sub\\dir", true},        {"lsx", false},
      {"", false},       {"\xff/x", false}, {"statsu", false},         {(dir / "plain-file").string(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(names_a_path(c.word), c.path) << c.word;
}

// HOME wins when both variables are set, and USERPROFILE is used only when HOME is unset. "~"
// alone, or followed by either slash, expands, and a backslash after it comes out as "/". A tilde
// followed by a name, a tilde later in the word, no variable at all, or a rest that is not valid
// UTF-8 leaves the text unchanged.
TEST(ExpandHome, OnlyABareTildeOrOneBeforeASeparator) {
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> profile;
    std::string typed;
    std::string expanded;
  };
  const Case cases[] = {
      {"/home/ann", "/profile", "~", "/home/ann"},
      {"/home/ann", std::nullopt, "~/src", "/home/ann/src"},
      {"/home/ann", std::nullopt, "~\\src", "/home/ann/src"},
      {"/home/ann", std::nullopt, "~ann/src", "~ann/src"},
      {"/home/ann", std::nullopt, "src/~", "src/~"},
      {std::nullopt, "/profile", "~", "/profile"},
      {std::nullopt, "/profile", "~/x", "/profile/x"},
      {std::nullopt, std::nullopt, "~/x", "~/x"},
      {"/home/ann", std::nullopt, "~/\xff", "~/\xff"},
  };
  for (const auto& c : cases) {
    // Each case sets or clears both variables, so neither the previous case nor the test machine's
    // own environment leaks into the result.
    ScopedEnv home("HOME", c.home);
    ScopedEnv profile("USERPROFILE", c.profile);
    EXPECT_EQ(expand_home(c.typed).native(), c.expanded) << c.typed;
  }
}

TEST(AbsoluteDirectory, KeepsThePathAsWrittenAndWantsADirectory) {
  TempDir dir;
  orvane_core::testing::write_file(dir / "notes.txt", "x");
  // The directory exists, and it comes back with its "." and ".." parts untouched rather than
  // resolved to the parent.
  auto kept = absolute_directory(dir / "." / "..");
  ASSERT_TRUE(kept) << kept.error().to_string();
  EXPECT_EQ(kept->native(), (dir / "." / "..").native());

  auto relative = absolute_directory(".");
  ASSERT_TRUE(relative);
  // A relative path is joined onto the current directory, so "." becomes the current path plus
  // "/.".
  EXPECT_EQ(relative->native(), std::filesystem::current_path().native() + "/.");

  // An existing path that is not a directory gets "is not a directory". A missing path instead
  // reports the failed open with the OS error text and number.
  auto file = absolute_directory(dir / "notes.txt");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().to_string(), (dir / "notes.txt").string() + " is not a directory");

  auto missing = absolute_directory(dir / "gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "opening " + (dir / "gone").string() + ": No such file or directory (os error 2)");
}

TEST(OpenApp, ARunningApplicationTakesTheRequest) {
  TempDir dir;
  FakeBackend backend;
  // A bool true answer to GuiOpen means a running app took the request, so the result shows
  // delivered true and launched false.
  backend.replies["GuiOpen"] = reply(R"({"ok":{"bool":true}})");
  auto bare = open_app(std::nullopt, std::nullopt, backend);
  ASSERT_TRUE(bare) << bare.error().to_string();
  // A bare call prints no text, and its JSON carries a null path.
  EXPECT_EQ(bare->text, "");
  EXPECT_EQ(to_string(bare->json), R"({"path":null,"delivered":true,"launched":false})");

  auto there = open_app(dir.path(), std::nullopt, backend);
  ASSERT_TRUE(there) << there.error().to_string();
  EXPECT_EQ(to_string(there->json), R"({"path":")" + dir.path().string() + R"(","delivered":true,"launched":false})");
  // Each call sends one request. The workspace is None in both because neither call passes one,
  // and the path is sent as given.
  ASSERT_EQ(backend.requests.size(), 2u);
  EXPECT_EQ(backend.requests[0], "GuiOpen { path: None, workspace: None }");
  EXPECT_EQ(backend.requests[1], "GuiOpen { path: Some(\"" + dir.path().string() + "\"), workspace: None }");
}

TEST(OpenApp, RefusesAWrongReplyAndTheMachineOption) {
  FakeBackend backend;
  backend.replies["GuiOpen"] = reply(R"({"ok":"unit"})");
  auto wrong = open_app(std::nullopt, std::nullopt, backend);
  ASSERT_FALSE(wrong);
  // A reply of the wrong kind is an error that names the request and the variant that came back.
  EXPECT_EQ(wrong.error().to_string(), "the server answered GuiOpen with Unit");

  auto machine = open_app(std::nullopt, std::string("db"), backend);
  ASSERT_FALSE(machine);
  EXPECT_EQ(machine.error().to_string(),
            "`orvane [PATH]` controls the GUI on this machine and cannot be combined with -m db");
  // The mistyped command is named first, even with -m.
  auto typo = open_app(std::filesystem::path("stauts"), std::string("db"), backend);
  ASSERT_FALSE(typo);
  EXPECT_EQ(typo.error().to_string(),
            "unknown subcommand 'stauts' — run `orvane --help` for the list. (A path in this position would open the "
            "GUI there, but 'stauts' does not name one.)");
  // Only the first call in this test reached the backend: the machine and mistyped-word refusals
  // both return before sending.
  EXPECT_EQ(backend.requests.size(), 1u);
}

TEST(AskGuiOpen, AFailedRequestIsAnAnswerNotAnError) {
  FakeBackend backend;  // no reply: the request fails
  auto answer = ask_gui_open(backend, std::nullopt, std::nullopt);
  // With no scripted reply the request fails, yet the call succeeds: taken is false and unasked
  // carries the failure text.
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->taken);
  ASSERT_TRUE(answer->unasked);
  EXPECT_EQ(answer->unasked->to_string(), "no reply for GuiOpen");

  // A GUI answering false declined the request. taken is false and unasked stays empty, which
  // separates a refusal from a failed request.
  backend.replies["GuiOpen"] = reply(R"({"ok":{"bool":false}})");
  answer = ask_gui_open(backend, std::nullopt, std::nullopt);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->taken);
  EXPECT_FALSE(answer->unasked);
}

}  // namespace
}  // namespace orvane::commands
