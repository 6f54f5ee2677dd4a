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

}  // namespace
}  // namespace orvane_core::e2e
