// The client against servers that stop taking connections, stop reading, or
// send more than it can hold: every command ends, with one line and status 1.

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/daemon/transport/pane_socket.h"
#include "orvane_core/host/server/control_socket_path.h"
#include "standin_server.h"
#include "support/sanitizer.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"

namespace orvane_core::e2e {
namespace {

using namespace std::chrono_literals;
using testing::Finished;
using testing::Launch;
using testing::TempDir;

const std::string UNREACHABLE =
    "could not reach the orvane server on this machine — `orvane server start` brings one up: ";

struct Case {
  std::vector<std::string> args;
  std::string stderr_text;
  // The command's own limit; it must end well within five times that.
  std::chrono::seconds limit;
};

struct Ran {
  Finished done;
  std::chrono::steady_clock::duration took{};
};

// Runs every case side by side (each waits out a limit) and checks how it
// ended.
void expect_each_ends(const std::vector<Case>& cases, const std::function<Finished(const Case&)>& run) {
  std::vector<std::future<Ran>> running;
  for (const Case& c : cases) {
    running.push_back(std::async(std::launch::async, [&run, &c] {
      const auto start = std::chrono::steady_clock::now();
      Finished done = run(c);
      return Ran{std::move(done), std::chrono::steady_clock::now() - start};
    }));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1].substr(0, 20) : ""));
    Ran ran = running[i].get();
    EXPECT_FALSE(ran.done.timed_out);
    EXPECT_EQ(ran.done.exit_code, 1);
    EXPECT_EQ(ran.done.stderr_text, c.stderr_text);
    EXPECT_LT(ran.took, 5 * c.limit);
  }
}

// A server that listens on both sockets but has stopped accepting (its
// backlog full): each command gives up within its request's limit, or the
// ten seconds of a connect when that is shorter, and names the socket.
TEST(CliStuckServer, AServerThatTakesNoConnections) {
  TempDir config;
  const auto dirs = daemon::transport::imp_unix::SocketDirs::from_env();
  auto control_path = host::server::sock::control_socket_path("", config.path(), dirs);
  ASSERT_TRUE(control_path) << control_path.error().to_string();
  orvane_core::testing::FullListener control(*control_path);
  orvane_core::testing::FullListener pane(daemon::transport::imp_unix::socket_path_for(config.path(), dirs));
  auto refused = [](const orvane_core::testing::FullListener& at, const char* limit) {
    return "the server at " + at.path().string() + " did not take the connection within " + limit;
  };
  const std::vector<Case> cases = {
      {{"status"}, "orvane: " + UNREACHABLE + refused(control, "5s") + "\n", 5s},
      {{"ls"}, "orvane: " + UNREACHABLE + refused(control, "10s") + "\n", 10s},
      {{"-m", "far", "status"}, "orvane: " + UNREACHABLE + refused(control, "5s") + "\n", 5s},
      {{"procs", "%1"}, "orvane: " + UNREACHABLE + refused(pane, "10s") + "\n", 10s},
      {{"doctor"}, "orvane: doctor: the server is unreachable\n", 10s},
  };
  expect_each_ends(cases, [&](const Case& c) {
    Launch launch;
    launch.argv = {ORVANE_CLI_EXE};
    launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
    launch.env = {{"orvane_CONFIG_DIR", config.path().string()},
                  {"orvane_CONTROL_SOCK", std::nullopt},
                  {"orvane_PANE", std::nullopt},
                  {"orvane_WS", std::nullopt}};
    return testing::run(launch, 60s);
  });
}

// A server that answers the handshake, or takes the pane connection, and
// then reads nothing more: a request too large for the socket's buffers ends
// at its limit, which counts from before its first byte.
TEST(CliStuckServer, AServerThatStopsReading) {
  StandInServer control_deaf;
  control_deaf.write_config_file("standin-faults", "hello deaf\n");
  StandInServer pane_deaf;
  pane_deaf.write_config_file("standin-faults", "pane deaf\n");
  std::vector<std::string> run_args = {"run", "--", "echo"};
  for (int i = 0; i < 12; ++i) run_args.push_back(std::string(120 * 1024, 'a' + i));
  const std::vector<Case> cases = {
      // Each control character of the name takes six bytes of JSON: 720 KiB.
      {{"ws", "new", std::string(120 * 1024, '\x01')}, "orvane: control request 1 timed out after 10s\n", 10s},
      {run_args, "orvane: spawning `echo`: the server did not read the Spawn request within 15s\n", 15s},
  };
  expect_each_ends(cases, [&](const Case& c) {
    const StandInServer& server = c.args.front() == "ws" ? control_deaf : pane_deaf;
    return server.orvane(c.args, {}, 100s);
  });
  EXPECT_NE(control_deaf.journal().find("control connection left unread"), std::string::npos);
  EXPECT_NE(pane_deaf.journal().find("pane connection left unread"), std::string::npos);
}

// A reply whose header announces the largest frame, with less memory left
// than that: the reader thread's allocation fails, and the command ends with
// the one line instead of aborting.
TEST(CliStuckServer, RunningOutOfMemoryOnTheReaderEndsWithOneLine) {
#ifdef ORVANE_UNDER_SANITIZER
  GTEST_SKIP() << "an address-space limit cannot hold under a sanitizer";
#else
  StandInServer server;
  server.write_config_file("standin-faults", "status announce-max\n");
  Launch launch;
  // About 20 MB of address space in use at that point, with one malloc arena
  // so that the reader thread reserves no arena of its own: 60 MB leave room
  // for everything but the 64 MiB frame.
  launch.env["MALLOC_ARENA_MAX"] = "1";
  launch.argv = {"/bin/sh", "-c", "ulimit -v 61440 && exec \"$0\" status", ORVANE_CLI_EXE};
  launch.env["orvane_CONFIG_DIR"] = server.config_dir().string();
  launch.env["orvane_PANE"] = std::nullopt;
  launch.env["orvane_WS"] = std::nullopt;
  Finished done = testing::run(launch, 60s);
  EXPECT_EQ(done.signal, 0);
  EXPECT_EQ(done.exit_code, 1);
  EXPECT_EQ(done.stderr_text, "orvane: out of memory\n");
  EXPECT_EQ(done.stdout_text, "");
#endif
}

}  // namespace
}  // namespace orvane_core::e2e
