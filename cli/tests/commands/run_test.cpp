// run against a fake backend: the workspace it files a kept pane in, and the
// exit status it passes through.

#include "commands/run.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "commands/pane_fake.h"

namespace orvane::commands {
namespace {

using orvane::testing::json_text;
using orvane::testing::ONE_WS_MACHINE;
using orvane::testing::PaneFake;
using orvane::testing::reply;
using orvane::testing::WS_ID;

// Codes 0, 3 and 255 pass through unchanged. 256, 512, -1 and INT32_MIN become 1, so a code such
// as 256 is not cut to its low byte, 0, which would read as success.
TEST(ExitStatus, CodesTheProcessStatusCannotCarryBecomeOne) {
  const std::vector<std::pair<std::int32_t, int>> cases{
      {0, 0}, {3, 3}, {255, 255}, {256, 1}, {512, 1}, {-1, 1}, {std::numeric_limits<std::int32_t>::min(), 1}};
  for (auto [code, status] : cases) EXPECT_EQ(exit_status_of(code), status) << code;
}

// backend.exit_code sets what run_wait reports; the argv given to run does not matter to the fake.
// The JSON "exit" carries the status after the mapping, so 256 shows as 1, and an unknown code
// gives 1 with exit_code_known false.
TEST(Run, PassesTheCommandsStatusThrough) {
  struct Case {
    std::optional<std::int32_t> code;
    int status;
    std::string json;
  };
  const std::vector<Case> cases{
      {3, 3, R"({"pane":40,"exit":3,"exit_code_known":true,"kept":false})"},
      {256, 1, R"({"pane":40,"exit":1,"exit_code_known":true,"kept":false})"},
      {std::nullopt, 1, R"({"pane":40,"exit":1,"exit_code_known":false,"kept":false})"},
  };
  for (const auto& c : cases) {
    PaneFake backend;
    backend.exit_code = c.code;
    auto outcome = run(cli::RunArgs{false, std::nullopt, std::nullopt, {"sh", "-c", "exit 3"}}, {}, backend);
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    EXPECT_EQ(outcome->exit_status, c.status);
    // The text report is empty, because the command's output is streamed rather than reported.
    EXPECT_EQ(outcome->report.text, "");
    EXPECT_EQ(json_text(outcome->report.json), c.json);
    // Without --keep no tab is made: only the spawn and the wait.
    EXPECT_EQ(backend.log, (std::vector<std::string>{"run_spawn", "run_wait"}));
  }
}

TEST(Run, TheWorkspaceComesFromWsOrAnIdInOrvaneWs) {
  // The refusal --keep gets when no workspace can be found, from --ws or from an id in orvane_WS.
  const std::string keep_refused =
      "`run --keep` keeps the pane alive, so it must be filed into a workspace — pass --ws, or run inside a orvane "
      "shell where $orvane_WS names one";
  {  // orvane_WS that is no id: ignored, and --keep refused before anything starts.
    PaneFake backend;
    address::Context shell{std::nullopt, std::string("alpha"), std::nullopt};
    auto plain = run(cli::RunArgs{false, std::nullopt, std::nullopt, {"true"}}, shell, backend);
    ASSERT_TRUE(plain);
    // A name in orvane_WS is not resolved, so the plain run spawns without a workspace instead of
    // failing.
    EXPECT_FALSE(backend.spawned.at(0).ws);
    backend.log.clear();
    auto kept = run(cli::RunArgs{true, std::nullopt, std::nullopt, {"true"}}, shell, backend);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().to_string(), keep_refused);
    // The empty log shows the refusal came before anything was spawned.
    EXPECT_TRUE(backend.log.empty());
  }
  {  // --ws by name fetches the layout even without --keep.
    PaneFake backend;
    backend.replies["MachineGet"] = reply(ONE_WS_MACHINE);
    // A --ws name is resolved through the MachineGet layout; here "beta" resolves to the id
    // checked below.
    auto named = run(cli::RunArgs{false, std::nullopt, std::string("beta"), {"true"}}, {}, backend);
    ASSERT_TRUE(named);
    EXPECT_EQ(backend.spawned.at(0).ws->to_string(), "22222222-2222-4333-8444-555555555555");
    auto missing = run(cli::RunArgs{false, std::nullopt, std::string("gamma"), {"true"}}, {}, backend);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "no workspace named 'gamma' — `orvane ls` lists them");
    // The unknown name failed before spawning, so there is still only the one earlier spawn.
    EXPECT_EQ(backend.spawned.size(), 1u);
  }
  {  // --keep: the tab is made after the pane exists, with the cwd as typed.
    PaneFake backend;
    backend.replies["TabCreate"] = reply(R"({"ok":"unit"})");
    address::Context shell{std::nullopt, std::string(WS_ID), std::nullopt};
    auto kept = run(cli::RunArgs{true, std::string("rel/dir"), std::nullopt, {"make", "-j"}}, shell, backend);
    ASSERT_TRUE(kept) << kept.error().to_string();
    // The tab is made between the spawn and the wait, so the pane exists before TabCreate names
    // it.
    EXPECT_EQ(backend.log, (std::vector<std::string>{"run_spawn", "TabCreate", "run_wait"}));
    // TabCreate names pane 40, the id the spawn returned, and carries "rel/dir" as typed, not made
    // absolute.
    EXPECT_NE(backend.requests.at(0).find("pane: 40"), std::string::npos) << backend.requests.at(0);
    EXPECT_NE(backend.requests.at(0).find("\"rel/dir\""), std::string::npos) << backend.requests.at(0);
    EXPECT_TRUE(backend.spawned.at(0).keep);
    EXPECT_EQ(json_text(kept->report.json), R"({"pane":40,"exit":0,"exit_code_known":true,"kept":true})");
    // A tab that cannot be made ends the run before its output is streamed.
    backend.replies.erase("TabCreate");
    backend.log.clear();
    auto failed = run(cli::RunArgs{true, std::nullopt, std::nullopt, {"true"}}, shell, backend);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "no reply for TabCreate");
    // The log stops at TabCreate, so run_wait is never called once the tab fails.
    EXPECT_EQ(backend.log, (std::vector<std::string>{"run_spawn", "TabCreate"}));
  }
}

}  // namespace
}  // namespace orvane::commands
