// `orvane doctor` against the stand-in server: healthy, missing and stalled.

#include <string>

#include <gtest/gtest.h>

#include "orvane_core/base/json.h"
#include "standin_server.h"
#include "support/temp_dir.h"

namespace orvane_core::e2e {
namespace {

using namespace std::chrono_literals;
using testing::Finished;
using testing::Launch;
using testing::TempDir;

// A home without any agent's hooks, and the stand-in application as the
// program the hooks would run.
Launch clean_home(const TempDir& home) {
  // clean_home builds only the environment; the tests that use it set argv themselves or pass it
  // to server.orvane, which supplies the program.
  Launch launch;
  launch.env["HOME"] = home.path().string();
  // The hook check runs this program. The test without the desktop program points it at a missing
  // path instead.
  launch.env["orvane_APP"] = std::string(ORVANE_STANDIN_APP);
  // These variables are cleared from the inherited environment, so the check reads only the empty
  // temporary HOME and all fifteen agents show as not installed.
  for (const char* name : {"XDG_CONFIG_HOME", "CLAUDE_CONFIG_DIR", "TRAECLI_HOME", "TRAE_HOME", "KIMI_CODE_HOME",
                           "QODER_CONFIG_DIR", "CRUSH_GLOBAL_CONFIG"}) {
    launch.env[name] = std::nullopt;
  }
  return launch;
}

// Pads the check name to a 19-column field, then adds the result. For example, row("server", "ok")
// gives "server", thirteen spaces and "ok\n". It expects a name of at most 19 characters.
std::string row(const std::string& check, const std::string& result) {
  return check + std::string(19 - check.size(), ' ') + result + "\n";
}

TEST(CliDoctor, AHealthyServerPassesEveryCheck) {
  StandInServer server;
  // Two links, the second marked down. This gives the "2 known, 1 connected" row and connected
  // false for bob@web:22 in the JSON.
  server.write_config_file("links", "ann@db:22 - ssh\nbob@web:22 - ssh down\n");
  TempDir home;
  Launch launch = clean_home(home);
  launch.env["orvane_WS"] = "work";

  auto text = server.orvane({"doctor"}, launch);
  ASSERT_EQ(text.exit_code, 0) << text.stderr_text;
  EXPECT_EQ(text.stderr_text, "");
  const std::string& out = text.stdout_text;
  // Only a prefix is compared, because the status row goes on with an uptime that changes from run
  // to run.
  const std::string head = row("CHECK", "RESULT") +
                           row("orvane_CONFIG_DIR", "set (" + server.config_dir().string() + ")") +
                           row("orvane_WS", "set (work)") + row("orvane_PANE", "missing") +
                           row("server", "ok (build standin)") + row("dialect", "ok (control v9, protocol v6)") +
                           "status             pid " + std::to_string(server.pid()) + ", up ";
  EXPECT_EQ(out.substr(0, head.size()), head);
  // The links and hooks rows are matched anywhere in the output, so the rows between status and
  // them are not pinned.
  EXPECT_NE(out.find(row("machine links", "2 known, 1 connected") +
                     row("agent hooks", "none up to date; 15 not installed (Settings → Agents)")),
            std::string::npos)
      << out;
  // orvane_CONFIG_DIR is set: no note about being outside a shell.
  EXPECT_EQ(out.find("not inside"), std::string::npos);

  auto json = server.orvane({"doctor", "--json"}, launch);
  ASSERT_EQ(json.exit_code, 0) << json.stderr_text;
  auto value = base::json::parse(json.stdout_text);
  ASSERT_TRUE(value) << json.stdout_text;
  // The context holds only whether each variable is set, not its value.
  EXPECT_EQ(base::json::to_string(*value->find("context")), R"({"config_dir":true,"workspace":true,"pane":false})");
  const auto* found = value->find("server");
  EXPECT_TRUE(found->find("reachable")->as_bool());
  EXPECT_TRUE(found->find("dialect_ok")->as_bool());
  EXPECT_EQ(base::json::to_string(*found->find("build")), R"("standin")");
  EXPECT_EQ(base::json::to_string(*found->find("status")->find("pid")), std::to_string(server.pid()));
  EXPECT_EQ(base::json::to_string(*found->find("routes")),
            R"([{"key":"ann@db:22","kind":"ssh","connected":true,"rx_bytes":0,"tx_bytes":0},)"
            R"({"key":"bob@web:22","kind":"ssh","connected":false,"rx_bytes":0,"tx_bytes":0}])");
  // The not_installed list is compared whole, so the agents' order is part of what is checked.
  EXPECT_EQ(base::json::to_string(*value->find("hooks")),
            R"({"installed":[],"outdated":[],"not_installed":["claude","codex","traecli","copilot","opencode","pi",)"
            R"("grok","omp","gemini","droid","qwen","goose","kimi","qodercli","crush"]})");
}

TEST(CliDoctor, WithoutTheDesktopProgramTheHooksAreUnknown) {
  StandInServer server;
  TempDir home;
  Launch launch = clean_home(home);
  // With a path that does not exist, the hooks cannot be read. The command still exits 0: the text
  // row says unknown, and the JSON gives three empty lists.
  launch.env["orvane_APP"] = (home / "no-such-app").string();
  auto run = server.orvane({"doctor"}, launch);
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_TRUE(run.stdout_text.ends_with(
      row("agent hooks", "unknown — hooks are a local install, and this check could not read them")))
      << run.stdout_text;
  auto json = server.orvane({"doctor", "--json"}, launch);
  ASSERT_EQ(json.exit_code, 0) << json.stderr_text;
  EXPECT_TRUE(json.stdout_text.ends_with(R"("hooks":{"installed":[],"outdated":[],"not_installed":[]}})"
                                         "\n"))
      << json.stdout_text;
}

// There is no StandInServer here. The CLI runs directly, with a fresh runtime directory and a
// socket path where nothing listens.
TEST(CliDoctor, NoServerIsAFindingWithStatusOne) {
  TempDir config;
  TempDir home;
  Launch launch = clean_home(home);
  launch.argv = {ORVANE_CLI_EXE, "doctor"};
  launch.env["orvane_CONFIG_DIR"] = std::nullopt;
  launch.env["XDG_RUNTIME_DIR"] = config.path().string();
  // This socket file never exists inside the empty temporary directory, so connecting fails and
  // the server row reads unreachable.
  launch.env["orvane_CONTROL_SOCK"] = (config / "control.sock").string();
  launch.env["orvane_PANE"] = std::nullopt;
  launch.env["orvane_WS"] = std::nullopt;
  auto text = testing::run(launch, 30s);
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_EQ(text.stderr_text, "orvane: doctor: the server is unreachable\n");
  const std::string unreachable =
      "unreachable — could not reach the orvane server on this machine — `orvane server "
      "start` brings one up: ";
  // row("server", "").substr(0, 19) is the padded label without its newline. The unreachable text
  // follows it, ending at the colon because the error detail after it varies.
  EXPECT_TRUE(text.stdout_text.starts_with(row("CHECK", "RESULT") + row("orvane_CONFIG_DIR", "missing") +
                                           row("orvane_WS", "missing") + row("orvane_PANE", "missing") +
                                           row("server", "").substr(0, 19) + unreachable))
      << text.stdout_text;
  // This note appears because orvane_CONFIG_DIR is unset, unlike in the healthy test.
  EXPECT_TRUE(text.stdout_text.ends_with(
      "\n\nnot inside a orvane shell — address commands need an explicit %pane/@tab/workspace\n"))
      << text.stdout_text;

  // Quiet and JSON change what is printed, not the verdict.
  launch.argv = {ORVANE_CLI_EXE, "doctor", "--json"};
  auto json = testing::run(launch, 30s);
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.stdout_text,
            R"({"context":{"config_dir":false,"workspace":false,"pane":false},"server":{"reachable":false},)"
            R"("hooks":{"installed":[],"outdated":[],"not_installed":[]}})"
            "\n");
  // With -q placed before the subcommand, standard output stays empty, but the verdict line and
  // status 1 remain.
  launch.argv = {ORVANE_CLI_EXE, "-q", "doctor"};
  auto quiet = testing::run(launch, 30s);
  EXPECT_EQ(quiet.exit_code, 1);
  EXPECT_EQ(quiet.stdout_text, "");
  EXPECT_EQ(quiet.stderr_text, "orvane: doctor: the server is unreachable\n");
}

TEST(CliDoctor, AServerSilentAtTheHandshakeIsUnreachable) {
  StandInServer server;
  // The fault keeps the server silent at the handshake. Doctor counts that as unreachable and
  // still prints its JSON with reachable false.
  server.write_config_file("standin-faults", "hello silent\n");
  auto run = server.orvane({"doctor", "--json"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.stderr_text, "orvane: doctor: the server is unreachable\n");
  EXPECT_NE(run.stdout_text.find(R"("server":{"reachable":false})"), std::string::npos) << run.stdout_text;
}

TEST(CliDoctor, AStatusRequestLeftUnansweredEndsTheCommand) {
  StandInServer server;
  // The handshake succeeds but the status request is never answered. The command fails with an
  // error other than unreachable and prints no table at all.
  server.write_config_file("standin-faults", "status never\n");
  auto run = server.orvane({"doctor"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.stdout_text, "");
  EXPECT_TRUE(run.stderr_text.starts_with("orvane: ")) << run.stderr_text;
  EXPECT_EQ(run.stderr_text.find("unreachable"), std::string::npos) << run.stderr_text;
}

}  // namespace
}  // namespace orvane_core::e2e
