// new against a fake backend: what it asks of the server, in which order.

#include "commands/new.h"

#include <gtest/gtest.h>

#include "commands/pane_fake.h"

namespace orvane::commands {
namespace {

using orvane::testing::json_text;
using orvane::testing::PaneFake;
using orvane::testing::reply;
using orvane::testing::WS_ID;

// Exercises new_workspace, whose calls run in a fixed order: create the workspace, start a shell
// in it with the cwd as given, file the shell in a tab, then ask the GUI to open it.
TEST(New, CreatesTheWorkspaceStartsAShellAndFilesIt) {
  PaneFake backend;
  backend.replies["WorkspaceCreate"] = reply(
      R"({"ok":{"workspace_tree":{"id":"11111111-2222-4333-8444-555555555555","name":null,"last_active":0,"tabs":[],"active_tab":null}}})");
  backend.replies["TabCreate"] = reply(R"({"ok":"unit"})");
  backend.replies["GuiOpen"] = reply(R"({"ok":{"bool":false}})");
  auto report = new_workspace(std::string("./proj"), true, backend);
  ASSERT_TRUE(report) << report.error().to_string();
  EXPECT_EQ(report->text, WS_ID);
  EXPECT_EQ(json_text(report->json), R"({"id":"11111111-2222-4333-8444-555555555555","pane":40,"opened":false})");
  EXPECT_EQ(backend.log,
            (std::vector<std::string>{"WorkspaceCreate", "shell 11111111 ./proj", "TabCreate", "GuiOpen"}));
  // The second control request is the one that carries the cwd exactly as typed, "./proj", not
  // resolved.
  EXPECT_NE(backend.requests.at(1).find("\"./proj\""), std::string::npos) << backend.requests.at(1);

  backend.replies["GuiOpen"] = reply(R"({"ok":{"bool":true}})");
  // The second shell gets pane 41, so each call starts a fresh shell.
  auto opened = new_workspace(std::nullopt, true, backend);
  ASSERT_TRUE(opened);
  EXPECT_EQ(json_text(opened->json), R"({"id":"11111111-2222-4333-8444-555555555555","pane":41,"opened":true})");

  // The GUI unreachable: the workspace stands; a wrong reply is an error.
  backend.replies.erase("GuiOpen");
  // With no GuiOpen reply the workspace is still reported, with opened false. A GuiOpen answered
  // with the wrong kind is an error instead.
  auto unasked = new_workspace(std::nullopt, true, backend);
  ASSERT_TRUE(unasked);
  EXPECT_NE(json_text(unasked->json).find("\"opened\":false"), std::string::npos);
  backend.replies["GuiOpen"] = reply(R"({"ok":"unit"})");
  auto wrong = new_workspace(std::nullopt, true, backend);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().to_string(), "the server answered GuiOpen with Unit");

  // A WorkspaceCreate answered with the wrong kind fails the command before any shell is started.
  backend.replies["WorkspaceCreate"] = reply(R"({"ok":"unit"})");
  auto refused = new_workspace(std::nullopt, false, backend);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "the server answered WorkspaceCreate with Unit");
}

}  // namespace
}  // namespace orvane::commands
