// split against a fake backend: where the new shell goes and what the
// server is told.

#include "commands/split.h"

#include <gtest/gtest.h>

#include "commands/pane_fake.h"

namespace orvane::commands {
namespace {

using orvane::testing::json_text;
using orvane::testing::ONE_WS_MACHINE;
using orvane::testing::PaneFake;
using orvane::testing::reply;

TEST(Split, SplitsInTheFirstWorkspaceHoldingThePane) {
  PaneFake backend;
  backend.replies["MachineGet"] = reply(ONE_WS_MACHINE);
  backend.replies["PaneSplit"] = reply(R"({"ok":"unit"})");
  auto report = split(cli::SplitArgs{std::string("%5"), true, false, 1.5f}, {}, backend);
  ASSERT_TRUE(report) << report.error().to_string();
  EXPECT_EQ(report->text, "%40");
  EXPECT_EQ(json_text(report->json), R"({"pane":40})");
  EXPECT_EQ(backend.log, (std::vector<std::string>{"MachineGet", "shell 11111111 /src/app", "PaneSplit"}));
  const std::string& request = backend.requests.at(1);
  for (const char* part : {"11111111-2222-4333-8444-555555555555", "pane: 5", "Horizontal", "1.5", "pane: 40",
                           "\"/src/app\"", "first: false"}) {
    EXPECT_NE(request.find(part), std::string::npos) << part << " in " << request;
  }

  // orvane_PANE may be a bare "9". The pane is looked up in the layout, and one missing from it is
  // an error, not a new split.
  address::Context shell{std::string("9"), std::nullopt, std::nullopt};
  auto orphan = split(cli::SplitArgs{std::nullopt, false, true, 0.5f}, shell, backend);
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().to_string(), "no pane %9 on this machine — `orvane pane ls` lists them");
  auto outside = split(cli::SplitArgs{std::nullopt, false, true, 0.5f}, {}, backend);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().to_string(), "not inside a orvane shell — pass an explicit %pane/@tab/workspace");
}

}  // namespace
}  // namespace orvane::commands
