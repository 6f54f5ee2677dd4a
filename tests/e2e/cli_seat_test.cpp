// The local server commands of the built `orvane` against servers that are
// only slow or silent, and against seat files and directories that could be
// turned against the user.

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "orvane_core/daemon/spawn.h"
#include "standin_server.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace orvane_core::e2e {
namespace {

namespace fs = std::filesystem;
using daemon::spawn::process_alive;

const std::string NO_LOG_YET = "no log file yet — set orvane_LOG=info before starting the server\n";

bool listed(const StandInServer& server, const std::string& workspace) {
  auto shown = server.orvane({"ls", "--json"});
  EXPECT_EQ(shown.exit_code, 0) << shown.stderr_text;
  return shown.stdout_text.find("\"" + workspace + "\"") != std::string::npos;
}

// `orvane` on a configuration directory where no server runs; a server it
// would start fails at once.
testing::Finished orvane_in(const fs::path& config, std::vector<std::string> args) {
  testing::Launch launch;
  launch.argv = {ORVANE_CLI_EXE};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env = {{"orvane_CONFIG_DIR", config.native()},
                {"orvane_SERVER_EXE", "/bin/false"},
                {"orvane_PANE", std::nullopt},
                {"orvane_WS", std::nullopt}};
  return testing::run(launch);
}

// Slower than the one-second liveness probe, well within the wait for an
// answer: found running, restarted in place, stopped as a server that was
// there.
TEST(CliSeat, ASlowServerIsKeptByStartAndRestartAndStoppedAsRunning) {
  StandInServer server;
  ASSERT_EQ(server.orvane({"ws", "new", "kept"}).exit_code, 0);
  server.write_config_file("standin-faults", "Version slow 2000\n");

  auto started = server.orvane({"server", "start"});
  EXPECT_EQ(started.exit_code, 0) << started.stderr_text;
  EXPECT_EQ(started.stdout_text, "the server is already running\n");
  EXPECT_TRUE(process_alive(server.pid()));
  EXPECT_TRUE(listed(server, "kept"));

  auto restarted = server.orvane({"server", "restart"});
  EXPECT_EQ(restarted.exit_code, 0) << restarted.stderr_text;
  EXPECT_EQ(restarted.stdout_text, "restarted in place (build standin); sessions kept running\n");
  EXPECT_TRUE(process_alive(server.pid()));
  EXPECT_TRUE(listed(server, "kept"));

  auto stopped = server.orvane({"server", "stop", "--json"});
  EXPECT_EQ(stopped.exit_code, 0) << stopped.stderr_text;
  EXPECT_EQ(stopped.stdout_text, "{\"stopped\":true}\n");
  EXPECT_FALSE(process_alive(server.pid()));
}

// Takes the connection and never answers: start waits its full bound, then
// says so and kills nothing; stop ends it when asked.
TEST(CliSeat, ASilentServerIsLeftRunningByStartAndEndedByStop) {
  StandInServer server;
  ASSERT_EQ(server.orvane({"ws", "new", "kept"}).exit_code, 0);
  server.write_config_file("standin-faults", "Version silent\n");

  auto started = server.orvane({"server", "start"});
  EXPECT_EQ(started.exit_code, 1);
  EXPECT_EQ(started.stdout_text, "");
  EXPECT_EQ(started.stderr_text, "orvane: the server (pid " + std::to_string(server.pid()) +
                                     ") holds the seat and takes connections but did not answer: no answer to "
                                     "Version within 15s; it was left running — `orvane server stop` (or `orvane "
                                     "server restart --hard`) ends it\n");
  EXPECT_TRUE(process_alive(server.pid()));
  EXPECT_TRUE(listed(server, "kept"));

  auto stopped = server.orvane({"server", "stop"});
  EXPECT_EQ(stopped.exit_code, 0) << stopped.stderr_text;
  EXPECT_EQ(stopped.stdout_text, "stopped\n");
  EXPECT_FALSE(process_alive(server.pid()));
}

TEST(CliSeat, SeatFilesAndTheLogAreNeverUsedThroughALink) {
  struct Kind {
    std::string what;
    void (*make)(const fs::path& target, const fs::path& link);
    std::string why;
  };
  const Kind kinds[] = {
      {"symbolic", [](const fs::path& t, const fs::path& l) { fs::create_symlink(t, l); }, "it is a symbolic link"},
      {"hard", [](const fs::path& t, const fs::path& l) { fs::create_hard_link(t, l); }, "it has 2 hard links"},
  };
  for (const Kind& kind : kinds) {
    for (const std::string name : {"daemon.lock", "daemon.pid"}) {
      SCOPED_TRACE(kind.what + " " + name);
      testing::TempDir dir;
      testing::write_file(dir / "victim", "precious");
      testing::write_file(dir / (name == "daemon.lock" ? "daemon.pid" : "daemon.lock"), "4242");
      kind.make(dir / "victim", dir / name);
      const std::string left = "leaving " + (dir / name).native() + " alone: " + kind.why;

      for (const std::string verb : {"start", "restart"}) {
        auto refused = orvane_in(dir.path(), {"server", verb});
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.stderr_text, "orvane: not starting a server: " + left + "\n");
      }
      auto stopped = orvane_in(dir.path(), {"server", "stop"});
      EXPECT_EQ(stopped.exit_code, 0);
      EXPECT_EQ(stopped.stdout_text, "the server is not running\n");
      EXPECT_EQ(stopped.stderr_text, "orvane: " + left + "\n");
      EXPECT_EQ(testing::read_file(dir / "victim"), "precious");
      EXPECT_TRUE(fs::exists(fs::symlink_status(dir / name)));
    }
  }

  testing::TempDir dir;
  testing::write_file(dir / "victim", "a secret line\n");
  fs::create_symlink(dir / "victim", dir / "orvane.log");
  auto logs = orvane_in(dir.path(), {"server", "logs"});
  EXPECT_EQ(logs.exit_code, 0);
  EXPECT_EQ(logs.stdout_text, (dir / "orvane.log").native() + "\n" + NO_LOG_YET);
  EXPECT_EQ(logs.stderr_text, "orvane: not reading " + (dir / "orvane.log").native() + ": it is a symbolic link\n");
}

// The lock made a second name of another file of the user's while the server
// runs: stop still ends the server, and empties neither name.
TEST(CliSeat, StopLeavesAHardLinkedLockAsItIs) {
  StandInServer server;
  const fs::path lock = server.config_dir() / "daemon.lock";
  const fs::path other = server.config_dir() / "notes";
  testing::write_file(other, "precious");
  fs::remove(lock);
  fs::create_hard_link(other, lock);

  auto stopped = server.orvane({"server", "stop"});
  EXPECT_EQ(stopped.exit_code, 0);
  EXPECT_EQ(stopped.stdout_text, "stopped\n");
  EXPECT_EQ(stopped.stderr_text, "orvane: leaving " + lock.native() + " alone: it has 2 hard links\n");
  EXPECT_FALSE(process_alive(server.pid()));
  EXPECT_EQ(testing::read_file(other), "precious");
}

const std::string EVERY_USER_MAY_WRITE = ": every user may write to it (mode 0777)";

// With a server running: start finds it, restart hands it a new image, stop
// ends it and leaves the seat files (one warning says so); only a restart
// that would have to start one itself is refused, before it stops anything.
TEST(CliSeat, ADirectoryEveryUserMayWriteToStillHasItsServerFoundAndStopped) {
  StandInServer server;
  const fs::path dir = server.config_dir();
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  const std::string refusal = "refusing to write in " + dir.native() + EVERY_USER_MAY_WRITE;

  auto started = server.orvane({"server", "start", "--json"});
  EXPECT_EQ(started.exit_code, 0) << started.stderr_text;
  EXPECT_EQ(started.stdout_text, "{\"started\":false,\"running\":true}\n");

  auto in_place = server.orvane({"server", "restart"});
  EXPECT_EQ(in_place.exit_code, 0) << in_place.stderr_text;
  EXPECT_EQ(in_place.stdout_text, "restarted in place (build standin); sessions kept running\n");

  auto hard = server.orvane({"server", "restart", "--hard"});
  EXPECT_EQ(hard.exit_code, 1);
  EXPECT_EQ(hard.stderr_text, "orvane: " + refusal + "\n");
  EXPECT_TRUE(process_alive(server.pid()));

  auto stopped = server.orvane({"server", "stop"});
  EXPECT_EQ(stopped.exit_code, 0);
  EXPECT_EQ(stopped.stdout_text, "stopped\n");
  EXPECT_EQ(stopped.stderr_text, "orvane: leaving the seat files as they are: " + refusal + "\n");
  EXPECT_FALSE(process_alive(server.pid()));
  // The record the server left stays as it was.
  EXPECT_EQ(testing::read_file(dir / "daemon.lock"), std::to_string(server.pid()));
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
}

// With none running: nothing is started there, and no seat file is changed.
TEST(CliSeat, ADirectoryEveryUserMayWriteToGetsNoServerStarted) {
  testing::TempDir outer;
  const fs::path dir = outer / "config";
  fs::create_directory(dir);
  testing::write_file(dir / "daemon.lock", "4242");
  testing::write_file(dir / "victim", "precious");
  fs::create_symlink(dir / "victim", dir / "daemon.pid");
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  const std::string refusal = "refusing to write in " + dir.native() + EVERY_USER_MAY_WRITE;

  for (const std::string verb : {"start", "restart"}) {
    auto refused = orvane_in(dir, {"server", verb});
    EXPECT_EQ(refused.exit_code, 1) << verb;
    EXPECT_EQ(refused.stderr_text, "orvane: " + refusal + "\n");
  }
  auto stopped = orvane_in(dir, {"server", "stop"});
  EXPECT_EQ(stopped.exit_code, 0);
  EXPECT_EQ(stopped.stdout_text, "the server is not running\n");
  EXPECT_EQ(stopped.stderr_text, "orvane: leaving the seat files as they are: " + refusal + "\n");
  EXPECT_EQ(testing::read_file(dir / "daemon.lock"), "4242");
  EXPECT_EQ(testing::read_file(dir / "victim"), "precious");
  EXPECT_TRUE(fs::is_symlink(dir / "daemon.pid"));

  // Reading the log writes nothing.
  testing::write_file(dir / "orvane.log", "started\n");
  auto logs = orvane_in(dir, {"server", "logs"});
  EXPECT_EQ(logs.exit_code, 0);
  EXPECT_EQ(logs.stdout_text, (dir / "orvane.log").native() + "\nstarted\n");
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
}

}  // namespace
}  // namespace orvane_core::e2e
