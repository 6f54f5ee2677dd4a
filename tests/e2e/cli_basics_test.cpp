// The built `orvane` against a running stand-in server.

#include <gtest/gtest.h>

#include "standin_server.h"

namespace orvane_core::e2e {
namespace {

TEST(CliBasics, NewWorkspaceIsListed) {
  StandInServer server;
  auto created = server.orvane({"ws", "new", "demo"});
  ASSERT_EQ(created.exit_code, 0) << created.stderr_text;
  auto listed = server.orvane({"ls", "--json"});
  ASSERT_EQ(listed.exit_code, 0) << listed.stderr_text;
  EXPECT_NE(listed.stdout_text.find("\"demo\""), std::string::npos) << listed.stdout_text;
}

// How the server journals the request behind `orvane ls`.
const char LIST_REQUEST[] = "request: MachineGet";

// With standard output closed, the control socket must not take its number:
// the table would go to the server as frames. The server sees the request
// and nothing after it, and the closed output is reported as a failed write.
TEST(CliBasics, ClosedStandardOutputIsNeverLentToTheSocket) {
  StandInServer server;
  ASSERT_EQ(server.orvane({"ws", "new", "demo"}).exit_code, 0);
  testing::Launch launch;
  launch.argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >&-", ORVANE_CLI_EXE, "ls"};
  launch.env = {{"orvane_CONFIG_DIR", server.config_dir().string()},
                {"orvane_SERVER_EXE", std::string(ORVANE_STANDIN_SERVER)},
                {"orvane_PANE", std::nullopt},
                {"orvane_WS", std::nullopt}};
  const std::size_t listed_before = server.journal_count(LIST_REQUEST);

  const testing::Finished listed = testing::run(launch);
  EXPECT_EQ(listed.exit_code, 1);
  EXPECT_EQ(listed.stderr_text, "orvane: writing to stdout: Bad file descriptor (os error 9)\n");
  EXPECT_TRUE(server.await_journal(LIST_REQUEST, listed_before + 1));
  EXPECT_EQ(server.journal_count("undecodable"), 0u) << server.journal();
  EXPECT_EQ(server.journal().find("WORKSPACE"), std::string::npos) << server.journal();
}

}  // namespace
}  // namespace orvane_core::e2e
