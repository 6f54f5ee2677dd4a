// The local server commands against the real stand-in server and the built
// client, each test in its own configuration directory. Waits that would
// take seconds in the program are shortened by calling the commands in
// process with short limits.

#include "server/server.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/fake_backend.h"
#include "orvane_core/base/json.h"
#include "orvane_core/client/pane.h"
#include "orvane_core/daemon/pidfile.h"
#include "orvane_core/daemon/singleton.h"
#include "orvane_core/daemon/spawn.h"
#include "orvane_core/daemon/transport/pane_socket.h"
#include "support/eventually.h"
#include "support/held_lock.h"
#include "support/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace orvane::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvane_core::client::pane::PaneClient;
using orvane_core::testing::Finished;
using orvane_core::testing::HeldLock;
using orvane_core::testing::Launch;
using orvane_core::testing::ScopedEnv;
using orvane_core::testing::TempDir;
using orvane_core::testing::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

const fs::path CLIENT = ORVANE_CLI_EXE;
const fs::path STANDIN = ORVANE_STANDIN_SERVER_EXE;
const fs::path SEAT_HOLDER = ORVANE_SEAT_HOLDER_EXE;

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The stand-in servers running on the configuration directory, zombies left
// out, as their command lines name it.
int servers_on(const fs::path& config) {
  int count = 0;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().native();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends while it is read leaves its command line short.
    const std::string cmdline = orvane_core::testing::read_file(entry.path() / "cmdline");
    const std::string wanted = STANDIN.native() + '\0' + "--daemon" + '\0' + "--config-dir" + '\0' + config.native();
    if (cmdline.rfind(wanted, 0) == 0 && orvane_core::daemon::spawn::process_alive(std::stoi(name))) ++count;
  }
  return count;
}

std::string json_text(const orvane_core::base::json::Value& value) { return orvane_core::base::json::to_string(value); }

// Runs `act` on a thread of its own once `file` has been opened `opens`
// times: once the code under test has looked at it that often. Opens the
// kernel merges into one event count once, so it may have looked more often.
std::thread after_opens(const fs::path& file, int opens, std::function<void()> act) {
  const int watch = ::inotify_init1(IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  EXPECT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN), 0);
  return std::thread([watch, opens, act = std::move(act)] {
    for (int seen = 0; seen < opens;) {
      pollfd ready{watch, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(orvane_core::testing::OBSERVE_LIMIT.count())) != 1) {
        ADD_FAILURE() << "opened " << seen << " times, not " << opens;
        break;
      }
      alignas(inotify_event) char events[4096];
      const ssize_t got = ::read(watch, events, sizeof events);
      for (ssize_t at = 0; at < got; ++seen) {
        at += static_cast<ssize_t>(sizeof(inotify_event) + reinterpret_cast<const inotify_event*>(events + at)->len);
      }
    }
    ::close(watch);
    act();
  });
}

// Looks a stop takes at a seat that has not settled before it settles: more
// than a wait that gives up after a step or two would take.
constexpr int SETTLES_AFTER = 5;

class ServerCommands : public ::testing::Test {
 protected:
  TempDir dir;
  orvane::testing::CollectedWarnings warnings;

  fs::path config() const { return dir.path() / "config"; }

  void SetUp() override { fs::create_directories(config()); }

  // Whatever a test left holding the seat is ended: a server the client
  // started is not our child once the client has exited.
  void TearDown() override {
    Local quick = local();
    (void)stop(quick, warnings);
    for (auto pid :
         {orvane_core::daemon::singleton::holder_pid(config()), orvane_core::daemon::pidfile::read(config())}) {
      if (pid && *pid > 1) {
        ::kill(static_cast<pid_t>(*pid), SIGKILL);
        (void)::waitpid(static_cast<pid_t>(*pid), nullptr, WNOHANG);
      }
    }
  }

  Local local() const {
    Local local;
    local.seat.config_dir = config();
    local.seat.pane_socket = orvane_core::daemon::transport::imp_unix::socket_path_for(config());
    // Waits the tests run out on purpose are short: a holder that ignores
    // SIGTERM, one that never listens, a handoff that never takes.
    local.seat.limits.term_wait = 300ms;
    local.seat.limits.probe_window = 300ms;
    local.limits.handoff_wait = 300ms;
    local.seat.limits.step = 10ms;
    local.limits.step = 10ms;
    // Waits that end as soon as what they wait for happens leave a starved
    // machine all the time it needs; a test that waits one out sets it short
    // itself.
    local.seat.limits.kill_wait = 30s;
    local.seat.limits.release_wait = 30s;
    local.seat.limits.exit_wait = 30s;
    local.limits.start_wait = orvane_core::testing::OBSERVE_LIMIT;
    local.limits.probe_reply = 30s;
    local.limits.answer_wait = 30s;
    local.limits.child_grace = 30s;
    return local;
  }

  Finished client(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) {
    Launch launch;
    launch.argv = {CLIENT.native()};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.env = {{"orvane_CONFIG_DIR", config().native()}, {"orvane_SERVER_EXE", STANDIN.native()}};
    for (auto& [name, value] : env) launch.env[name] = value;
    return orvane_core::testing::run(launch, 30s);
  }

  std::optional<std::string> instance() const {
    auto version = PaneClient(PaneClient::Socket{*local().seat.pane_socket}).version();
    if (!version) return std::nullopt;
    return version->instance;
  }

  Launch holder_launch(const fs::path& program, std::optional<std::string> option = std::nullopt) const {
    Launch launch;
    launch.argv = {program.native(), config().native()};
    if (option) launch.argv.push_back(*option);
    return launch;
  }

  // The holder a seat holder we started records, once it has taken the seat.
  std::optional<std::uint32_t> seat_taken() const {
    std::optional<std::uint32_t> pid;
    orvane_core::testing::eventually(
        [&] { return (pid = orvane_core::daemon::singleton::holder_pid(config())).has_value(); });
    return pid;
  }

  fs::path script(const std::string& name, const std::string& body) const {
    const fs::path path = dir.path() / name;
    write_file(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
};

TEST_F(ServerCommands, StartsDetachedThenReportsRunningAndStops) {
  Finished first = client({"server", "start"});
  ASSERT_EQ(first.exit_code, 0) << first.stderr_text;
  ASSERT_THAT(first.stdout_text, StartsWith("started " + STANDIN.native() + " (pid "));
  const pid_t pid = std::stoi(first.stdout_text.substr(first.stdout_text.find("(pid ") + 5));
  // Outlives the client in a session of its own.
  EXPECT_FALSE(gone(pid));
  EXPECT_EQ(::getsid(pid), pid);
  EXPECT_TRUE(instance());

  Finished again = client({"server", "start", "--json"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.stdout_text, "{\"started\":false,\"running\":true}\n");

  Finished stopped = client({"server", "stop"});
  EXPECT_EQ(stopped.exit_code, 0) << stopped.stderr_text;
  EXPECT_EQ(stopped.stdout_text, "stopped\n");
  EXPECT_FALSE(instance());

  Finished nothing = client({"server", "stop", "--json"});
  EXPECT_EQ(nothing.exit_code, 0);
  EXPECT_EQ(nothing.stdout_text, "{\"stopped\":false,\"running\":false}\n");
}

TEST_F(ServerCommands, StartReapsAStrandedSeatHolderFirst) {
  // Holds the seat under the server's name but never listens.
  auto holder = orvane_core::testing::start(holder_launch(SEAT_HOLDER));
  ASSERT_TRUE(holder);
  ASSERT_TRUE(seat_taken());

  // Started here rather than by the command, whose ten seconds for the new
  // server to open its endpoints a starved machine can run out.
  ScopedEnv exe("orvane_SERVER_EXE", STANDIN.native());
  auto started = start(local());
  ASSERT_TRUE(started) << started.error().to_string();
  // The user hears of the server ended, and of its sessions.
  const std::string stranded = std::to_string(holder->pid());
  EXPECT_THAT(started->report.text, StartsWith("stopped a stranded server (pid " + stranded +
                                               "), ending its sessions; started " + STANDIN.native() + " (pid "));
  EXPECT_THAT(json_text(started->report.json), StartsWith("{\"started\":true,\"pid\":"));
  EXPECT_THAT(json_text(started->report.json), HasSubstr(",\"stranded_pid\":" + stranded + "}"));
  std::optional<int> status = holder->wait_for(orvane_core::testing::OBSERVE_LIMIT).value_or(std::nullopt);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status));
  EXPECT_TRUE(instance());
}

// Whatever is in the pane endpoint's place that a start could not clear
// away refuses start and restart before the server that runs is stopped.
TEST_F(ServerCommands, AnEndpointThatIsNotASocketIsRefusedBeforeAnythingIsStopped) {
  ScopedEnv exe("orvane_SERVER_EXE", STANDIN.native());
  ASSERT_TRUE(start(local()));
  const auto pid = orvane_core::daemon::singleton::holder_pid(config());
  ASSERT_TRUE(pid);
  const fs::path endpoint = *local().seat.pane_socket;
  fs::remove(endpoint);
  fs::create_directories(endpoint / "inside");
  const std::string refused = "not starting a server: leaving " + endpoint.native() +
                              " alone: it is neither a regular file nor a socket";
  const std::function<orvane_core::base::Result<commands::Outcome>()> commands[] = {
      [&] { return start(local()); },
      [&] { return restart(local(), false); },
      [&] { return restart(local(), true); },
  };
  for (const auto& command : commands) {
    auto done = command();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().to_string(), refused);
    EXPECT_TRUE(orvane_core::daemon::spawn::process_alive(static_cast<pid_t>(*pid)));
    EXPECT_TRUE(fs::exists(endpoint / "inside"));
  }
}

TEST_F(ServerCommands, AProgramThatNeverAnswersIsSettledAndOnlyItsOwnChildIsEnded) {
  // One that ends with the seat free is given up on as soon as it has, and
  // said to have ended: a start that waited its whole limit out would not be
  // back in half of it. One that runs on is running whenever the limit ends.
  struct Case {
    std::string body;
    std::chrono::seconds wait;
    std::string said;
  };
  const Case cases[] = {
      {"exit 0", 240s, ") ended before it answered — it had already exited cleanly"},
      {"exit 3", 240s, ") ended before it answered — it had already exited with an error"},
      {"exec sleep 600", 1s, ") did not open its endpoints within 1s — it was still running and has been killed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const fs::path program = script("fake-server", c.body);
    ScopedEnv exe("orvane_SERVER_EXE", program.native());
    Local patient = local();
    patient.limits.start_wait = c.wait;
    const auto began = std::chrono::steady_clock::now();
    auto started = start(patient);
    if (c.wait > 10s) {
      EXPECT_LT(std::chrono::steady_clock::now() - began, c.wait / 2);
    }
    ASSERT_FALSE(started);
    const std::string message = started.error().to_string();
    EXPECT_THAT(message, StartsWith(program.native() + " (pid "));
    EXPECT_THAT(message, HasSubstr(c.said));
    // Reaped on every path: no zombie is left.
    const pid_t pid = std::stoi(message.substr(message.find("(pid ") + 5));
    EXPECT_TRUE(gone(pid));
  }
}

// A seat locked by a server that has not written its pid yet is held all the
// same: a start whose own server has ended goes on waiting for that one to
// answer, and the limit it runs out is a real time-out.
TEST_F(ServerCommands, AStartWaitsOnASeatLockedBeforeItsPidIsWritten) {
  HeldLock starting(config(), "");
  const fs::path marker = dir.path() / "launched";
  const fs::path quitting = script("quitting-server", "echo $$ > '" + marker.native() + "'\nexit 3");
  ScopedEnv exe("orvane_SERVER_EXE", quitting.native());

  // The other server answers where this start probes, from a directory of its
  // own, once the start's own server has ended and been seen to end.
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  Local waiting = local();
  waiting.seat.pane_socket = orvane_core::daemon::transport::imp_unix::socket_path_for(elsewhere);
  orvane_core::base::Result<commands::Outcome> started =
      orvane_core::base::fail(orvane_core::base::ErrorKind::Other, "");
  std::thread starting_thread([&] { started = start(waiting); });
  const bool reaped = orvane_core::testing::eventually([&] {
    std::ifstream pid_file(marker);
    pid_t pid = 0;
    return static_cast<bool>(pid_file >> pid) && gone(pid);
  });
  Launch other;
  other.argv = {STANDIN.native(), "--daemon", "--config-dir", elsewhere.native()};
  auto answering = orvane_core::testing::start(other);
  starting_thread.join();
  ASSERT_TRUE(reaped);
  ASSERT_TRUE(answering) << answering.error().to_string();
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_EQ(json_text(started->report.json), "{\"started\":false,\"running\":true}");

  // Nobody answers: the start's whole limit runs out.
  Local brief = local();
  brief.limits.start_wait = 1s;
  auto timed_out = start(brief);
  ASSERT_FALSE(timed_out);
  EXPECT_THAT(timed_out.error().to_string(), HasSubstr(") did not open its endpoints within 1s — "));
}

TEST_F(ServerCommands, TheProgramMustBeARegularExecutableFile) {
  const fs::path not_executable = dir.path() / "plain";
  write_file(not_executable, "#!/bin/sh\n");
  const fs::path missing = dir.path() / "missing";
  struct Case {
    std::string exe;
    std::string message;
  };
  const Case cases[] = {
      {dir.path().native(), "could not start " + dir.path().native() + ": not a regular file"},
      {not_executable.native(), "could not start " + not_executable.native() + ": Permission denied (os error 13)"},
      {missing.native(), "could not start " + missing.native() + ": No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    Finished run = client({"server", "start"}, {{"orvane_SERVER_EXE", c.exe}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.stderr_text, "orvane: " + c.message + "\n");
  }

  // On PATH a file that cannot run is passed over, and an empty variable
  // does not count.
  const fs::path unusable = dir.path() / "unusable";
  const fs::path usable = dir.path() / "usable";
  fs::create_directories(unusable);
  fs::create_directories(usable);
  write_file(unusable / "orvane-server", "#!/bin/sh\n");
  fs::create_symlink(STANDIN, usable / "orvane-server");
  Finished none = client({"server", "start"}, {{"orvane_SERVER_EXE", ""}, {"PATH", unusable.native()}});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.stderr_text,
            "orvane: could not find orvane-server next to this binary or on PATH — install it, or point "
            "orvane_SERVER_EXE at it\n");
  Finished found =
      client({"server", "start"}, {{"orvane_SERVER_EXE", ""}, {"PATH", unusable.native() + ":" + usable.native()}});
  EXPECT_EQ(found.exit_code, 0) << found.stderr_text;
  EXPECT_THAT(found.stdout_text, StartsWith("started " + (usable / "orvane-server").native() + " (pid "));
}

TEST_F(ServerCommands, StopClearsAStubbornStrandedHolderButNeverSignalsAForeignOne) {
  auto stubborn = orvane_core::testing::start(holder_launch(SEAT_HOLDER, "--ignore-term"));
  ASSERT_TRUE(stubborn);
  std::optional<std::uint32_t> pid = seat_taken();
  ASSERT_TRUE(pid);
  auto stopped = stop(local(), warnings);
  ASSERT_TRUE(stopped) << stopped.error().to_string();
  EXPECT_EQ(stopped->report.text, "stopped a stranded server (pid " + std::to_string(*pid) + ")");
  EXPECT_EQ(json_text(stopped->report.json),
            "{\"stopped\":true,\"stranded\":true,\"pid\":" + std::to_string(*pid) + "}");
  std::optional<int> status = stubborn->wait_for(orvane_core::testing::OBSERVE_LIMIT).value_or(std::nullopt);
  ASSERT_TRUE(status);
  EXPECT_EQ(WTERMSIG(*status), SIGKILL);

  // The same holder under a name that is not ours is left alone.
  const fs::path foreign = dir.path() / "someone-else";
  fs::copy_file(SEAT_HOLDER, foreign);
  auto other = orvane_core::testing::start(holder_launch(foreign));
  ASSERT_TRUE(other);
  pid = seat_taken();
  ASSERT_TRUE(pid);
  auto refused = stop(local(), warnings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "the stranded server could not be reaped; the server seat is still held, but its recorded pid " +
                std::to_string(*pid) +
                " now names an unrelated process — find the holder of daemon.lock before killing anything");
  EXPECT_EQ(other->try_wait().value_or(0), std::nullopt) << "still running";
}

// A server that holds the seat and takes the connection is there, however
// long it takes to answer: start and restart leave it running; what the
// user asks to end, restart --hard and stop end.
TEST_F(ServerCommands, ASilentServerIsLeftRunningUnlessTheUserAsksToEndIt) {
  using orvane_core::daemon::spawn::process_alive;
  ScopedEnv exe("orvane_SERVER_EXE", STANDIN.native());
  // Starting and stopping may take their time on a loaded machine; waiting
  // on the silent server is kept short.
  Local quick = local();
  quick.limits.probe_reply = 300ms;
  quick.limits.answer_wait = 300ms;
  ASSERT_TRUE(start(quick));
  const auto pid = orvane_core::daemon::singleton::holder_pid(config());
  ASSERT_TRUE(pid);
  const fs::path faults = config() / "standin-faults";
  write_file(faults, "Version silent\n");

  const std::string left_running = "the server (pid " + std::to_string(*pid) +
                                   ") holds the seat and takes connections but did not answer: no answer to Version "
                                   "within 300ms; it was left running — `orvane server stop` (or `orvane server "
                                   "restart --hard`) ends it";
  // A holder that does not answer is asked again for as long as a server
  // just started would be given.
  Local silent = quick;
  silent.limits.start_wait = 300ms;
  auto started = start(silent);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().to_string(), left_running);
  auto restarted = restart(silent, false);
  ASSERT_FALSE(restarted);
  EXPECT_EQ(restarted.error().to_string(), left_running);
  EXPECT_TRUE(process_alive(static_cast<pid_t>(*pid)));
  EXPECT_EQ(orvane_core::daemon::singleton::holder_pid(config()), pid);

  // The program started afresh answers: the fault is gone before it runs.
  const fs::path fresh =
      script("fresh-server", "rm -f '" + faults.native() + "'\nexec '" + STANDIN.native() + "' \"$@\"");
  {
    ScopedEnv wrapped("orvane_SERVER_EXE", fresh.native());
    auto hard = restart(quick, true);
    ASSERT_TRUE(hard) << hard.error().to_string();
    EXPECT_THAT(hard->report.text,
                StartsWith("stopped and started; sessions ended; started " + fresh.native() + " (pid "));
  }
  EXPECT_FALSE(process_alive(static_cast<pid_t>(*pid)));

  const auto second = orvane_core::daemon::singleton::holder_pid(config());
  ASSERT_TRUE(second);
  write_file(faults, "Version silent\n");
  auto stopped = stop(quick, warnings);
  ASSERT_TRUE(stopped) << stopped.error().to_string();
  EXPECT_EQ(stopped->report.text, "stopped");
  EXPECT_EQ(json_text(stopped->report.json), "{\"stopped\":true}");
  EXPECT_FALSE(process_alive(static_cast<pid_t>(*second)));
}

// A seat holder that takes connections but has not answered yet, as the
// server another start launched a moment earlier, is asked again until it
// answers within the start's limit: it is then the server already running.
TEST_F(ServerCommands, AHolderThatHasNotAnsweredYetIsWaitedForAsRunning) {
  ScopedEnv exe("orvane_SERVER_EXE", STANDIN.native());
  const fs::path journal = dir.path() / "journal";
  ScopedEnv journaled("ORVANE_STANDIN_JOURNAL", journal.native());
  ASSERT_TRUE(start(local()));
  const fs::path faults = config() / "standin-faults";
  write_file(faults, "Version close\n");
  const auto asked = [&] {
    const std::string text = fs::exists(journal) ? orvane_core::testing::read_file(journal) : "";
    std::size_t count = 0;
    for (std::size_t at = text.find("Version"); at != std::string::npos; at = text.find("Version", at + 1)) ++count;
    return count;
  };
  const std::size_t before = asked();

  orvane_core::base::Result<commands::Outcome> started =
      orvane_core::base::fail(orvane_core::base::ErrorKind::Other, "");
  std::thread starting([&] { started = start(local()); });
  // Refused twice after the first try: the start is asking again.
  const bool polled = orvane_core::testing::eventually([&] { return asked() >= before + 3; });
  fs::remove(faults);
  starting.join();
  ASSERT_TRUE(polled);
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_EQ(json_text(started->report.json), "{\"started\":false,\"running\":true}");
}

// Starts at once, as from two terminals or a script run twice: one server is
// left; the start whose own server took the seat reports it with the pid
// that holds the seat, every other one finds it already running, and none
// fails.
TEST_F(ServerCommands, StartsAtOnceLeaveOneServerAndReportItTruly) {
  const std::string running = "{\"started\":false,\"running\":true}\n";
  for (int round = 0; round < 8; ++round) {
    const int starts = 2 + round % 2;
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(starts) + " starts");
    std::vector<orvane_core::base::Child> children;
    for (int i = 0; i < starts; ++i) {
      Launch launch;
      launch.argv = {CLIENT.native(), "server", "start", "--json"};
      launch.env = {{"orvane_CONFIG_DIR", config().native()}, {"orvane_SERVER_EXE", STANDIN.native()}};
      auto child = orvane_core::testing::start(launch);
      ASSERT_TRUE(child) << child.error().to_string();
      children.push_back(std::move(*child));
    }
    std::vector<std::string> reports;
    for (orvane_core::base::Child& child : children) {
      auto ended = orvane_core::base::collect(child);
      ASSERT_TRUE(ended) << ended.error().to_string();
      EXPECT_TRUE(WIFEXITED(ended->status) && WEXITSTATUS(ended->status) == 0) << ended->err;
      reports.push_back(ended->out);
    }
    const std::optional<std::uint32_t> holder = orvane_core::daemon::singleton::holder_pid(config());
    ASSERT_TRUE(holder);
    const std::string started = "{\"started\":true,\"pid\":" + std::to_string(*holder) + ",\"exe\":\"" +
                                STANDIN.native() + "\"}\n";
    EXPECT_EQ(std::count(reports.begin(), reports.end(), started), 1) << ::testing::PrintToString(reports);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), running), starts - 1) << ::testing::PrintToString(reports);
    // The servers that lost the seat end on their own.
    EXPECT_TRUE(orvane_core::testing::eventually([&] { return servers_on(config()) == 1; }));

    auto stopped = stop(local(), warnings);
    ASSERT_TRUE(stopped) << stopped.error().to_string();
    EXPECT_EQ(stopped->report.text, "stopped");
  }
}

TEST_F(ServerCommands, RestartInPlaceKeepsTheProcessUnderANewInstance) {
  ASSERT_EQ(client({"server", "restart"}).stdout_text.rfind("started ", 0), 0u);  // nothing ran: a plain start
  const std::optional<std::string> before = instance();
  ASSERT_TRUE(before);
  const auto pid = orvane_core::daemon::singleton::holder_pid(config());

  Finished in_place = client({"server", "restart", "--json"});
  EXPECT_EQ(in_place.exit_code, 0) << in_place.stderr_text;
  EXPECT_EQ(in_place.stdout_text,
            "{\"restarted\":true,\"in_place\":true,\"build\":\"standin\",\"sessions_kept\":true}\n");
  const std::optional<std::string> after = instance();
  ASSERT_TRUE(after);
  EXPECT_NE(*after, *before);
  // The image was replaced in the same process, which kept the seat.
  EXPECT_EQ(orvane_core::daemon::singleton::holder_pid(config()), pid);

  Finished hard = client({"server", "restart", "--hard"});
  EXPECT_EQ(hard.exit_code, 0) << hard.stderr_text;
  EXPECT_THAT(hard.stdout_text, StartsWith("stopped and started; sessions ended; started " + STANDIN.native()));
  EXPECT_NE(orvane_core::daemon::singleton::holder_pid(config()), pid);
}

TEST_F(ServerCommands, AHandOffThatIsRefusedOrNeverTakesLeavesTheOldServerRunning) {
  ScopedEnv exe("orvane_SERVER_EXE", STANDIN.native());
  ASSERT_TRUE(start(local()));
  const std::optional<std::string> before = instance();

  write_file(config() / "standin-faults", "Handoff error\n");
  auto refused = restart(local(), false);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().to_string(), StartsWith("the server refused to restart in place and was left running: "));
  EXPECT_THAT(refused.error().to_string(),
              HasSubstr(" — `orvane server restart --hard` stops and starts it instead; sessions end"));
  EXPECT_EQ(instance(), before);

  // Closed without an answer, yet the old image goes on answering.
  write_file(config() / "standin-faults", "Handoff close\n");
  auto stale = restart(local(), false);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().to_string(),
            "the server took the handoff but is still running its old image — `orvane server restart --hard` "
            "stops and starts it instead; sessions end");
  EXPECT_EQ(instance(), before);
}

// The server a restart asked is stopped or replaced by another command
// before or during its hand-off: the report says what runs now, never that
// the server asked was left running or restarted in place.
TEST_F(ServerCommands, AServerChangedMeanwhileIsReportedAsWhatRunsNow) {
  using orvane_core::daemon::singleton::holder_pid;
  ScopedEnv exe("orvane_SERVER_EXE", STANDIN.native());
  const fs::path faults = config() / "standin-faults";
  const std::string changed = "the server was restarted or replaced by something else ";
  ASSERT_TRUE(start(local()));
  auto asked = PaneClient(PaneClient::Socket{*local().seat.pane_socket}).version();
  ASSERT_TRUE(asked) << asked.error().to_string();

  ASSERT_TRUE(stop(local(), warnings));
  auto stopped = restart_in_place(local(), *asked);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().to_string(),
            "the server was stopped by something else before it could restart in place; no server runs now — "
            "`orvane server start` brings one up");

  // The replacement refuses the hand-off, so that what the report says is
  // about it and not about the server asked.
  ASSERT_TRUE(start(local()));
  const auto replacement = holder_pid(config());
  ASSERT_TRUE(replacement);
  write_file(faults, "Handoff error\n");
  auto replaced = restart_in_place(local(), *asked);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().to_string(), changed + "before it could restart in place; pid " +
                                              std::to_string(*replacement) + " holds the server seat now");
  // Nor when the replacement does not answer: it holds the seat all the same.
  write_file(faults, "Handoff error\nVersion close\n");
  auto silent = restart_in_place(local(), *asked);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().to_string(), changed + "before it could restart in place; pid " +
                                            std::to_string(*replacement) + " holds the server seat now");

  // Taken by a server that then ends; another start's server answers under
  // a new instance.
  write_file(faults, "Handoff crash\n");
  std::optional<std::uint32_t> third;
  std::thread replacing([&] {
    if (!orvane_core::testing::eventually(
            [&] { return !orvane_core::daemon::spawn::process_alive(static_cast<pid_t>(*replacement)); })) {
      return;
    }
    fs::remove(faults);
    if (start(local())) third = holder_pid(config());
  });
  Local patient = local();
  patient.limits.handoff_wait = 60s;
  auto taken = restart_in_place(patient, *asked);
  replacing.join();
  ASSERT_TRUE(third);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().to_string(),
            changed + "during the handoff; pid " + std::to_string(*third) + " holds the server seat now");
}

// A stop or hard restart after which another command's server runs says that
// the server asked was stopped, and which one runs now; one whose new server
// cannot start says first that the old one was stopped.
TEST_F(ServerCommands, AStopSaysWhatBecameOfTheServerItAskedAndWhatRunsNow) {
  ScopedEnv exe("orvane_SERVER_EXE", STANDIN.native());
  std::optional<std::uint32_t> other;
  Local overtaken = local();
  overtaken.after_stop = [&] {
    if (start(local())) other = orvane_core::daemon::singleton::holder_pid(config());
  };

  ASSERT_TRUE(start(local()));
  auto stopped = stop(overtaken, warnings);
  ASSERT_TRUE(stopped) << stopped.error().to_string();
  ASSERT_TRUE(other);
  const std::string now = std::to_string(*other);
  EXPECT_EQ(stopped->report.text, "stopped; another command started the server that runs now (pid " + now + ")");
  EXPECT_EQ(json_text(stopped->report.json), "{\"stopped\":true,\"running\":true,\"pid\":" + now + "}");

  other.reset();
  auto hard = restart(overtaken, true);
  ASSERT_TRUE(hard) << hard.error().to_string();
  ASSERT_TRUE(other);
  EXPECT_EQ(hard->report.text, "stopped; sessions ended; another command started the server that runs now (pid " +
                                   std::to_string(*other) + ")");
  EXPECT_EQ(json_text(hard->report.json),
            "{\"restarted\":true,\"in_place\":false,\"sessions_kept\":false,\"start\":{\"started\":false,"
            "\"running\":true}}");

  const fs::path failing = script("failing-server", "exit 3");
  ScopedEnv broken("orvane_SERVER_EXE", failing.native());
  auto lost = restart(local(), true);
  ASSERT_FALSE(lost);
  EXPECT_THAT(lost.error().to_string(),
              StartsWith("the server was stopped and its sessions ended, but no new one started: " + failing.native() +
                         " (pid "));
  EXPECT_THAT(lost.error().to_string(), HasSubstr("it had already exited with an error"));
  EXPECT_FALSE(instance());
}

// A server locks the seat before it writes its pid: until then the lock
// file names the server that was stopped, or nothing. Once the pid asked is
// no longer alive, that server has stopped. A lock still held with no live
// pid is its last threads, or another command's server on its way up: the
// stop looks again until the seat is free or names a live pid, and says so
// as soon as it does. One that never settles is another command's server.
TEST_F(ServerCommands, AStopJudgesTheServerItAskedByItsPidNotByWhatTheLockStillNames) {
  ScopedEnv exe("orvane_SERVER_EXE", STANDIN.native());
  const fs::path lock_file = config() / "daemon.lock";
  const std::string live = std::to_string(::getpid());
  std::optional<HeldLock> taken;
  std::thread settling;
  // The seat taken as another command would take it, once the server
  // stopped has let it go.
  const auto take_seat = [&](const std::string& content) {
    EXPECT_TRUE(orvane_core::testing::eventually([&] { return !orvane_core::daemon::singleton::holder(config()); }));
    taken.emplace(config(), content);
  };
  struct Case {
    std::string name;
    std::function<void()> settle;  // once the seat is taken; none: it stays held
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"let go once the stop has looked",
       [&] { settling = after_opens(lock_file, SETTLES_AFTER, [&] { taken.reset(); }); }, "stopped",
       "{\"stopped\":true}"},
      {"a live pid written once the stop has looked",
       [&] { settling = after_opens(lock_file, SETTLES_AFTER, [&] { write_file(lock_file, live); }); },
       "stopped; another command started the server that runs now (pid " + live + ")",
       "{\"stopped\":true,\"running\":true,\"pid\":" + live + "}"},
      {"held with no live pid past the exit wait", nullptr, "stopped; another command started the server that runs now",
       "{\"stopped\":true,\"running\":true,\"pid\":null}"},
  };
  const std::function<std::string(std::uint32_t)> written[] = {
      [](std::uint32_t asked) { return std::to_string(asked); },
      [](std::uint32_t) { return std::string(); },
  };
  for (const auto& write : written) {
    SCOPED_TRACE("lock naming \"" + write(1) + "\"");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Local overtaken = local();
      if (!c.settle) overtaken.seat.limits.exit_wait = 300ms;
      ASSERT_TRUE(start(local()));
      const auto asked = orvane_core::daemon::singleton::holder_pid(config());
      ASSERT_TRUE(asked);
      Clock::time_point taken_at;
      overtaken.after_stop = [&] {
        take_seat(write(*asked));
        taken_at = Clock::now();
        if (c.settle) c.settle();
      };
      auto stopped = stop(overtaken, warnings);
      const Clock::duration took = Clock::now() - taken_at;
      if (settling.joinable()) settling.join();
      ASSERT_TRUE(stopped) << stopped.error().to_string();
      EXPECT_EQ(stopped->report.text, c.text);
      EXPECT_EQ(json_text(stopped->report.json), c.json);
      if (c.settle) {
        EXPECT_LT(took, overtaken.seat.limits.exit_wait) << "reported only once the wait was over";
      }
      taken.reset();
    }

    // restart --hard goes on to start one, and says what it then finds: here
    // the other server never answers, so the start's limit runs out.
    Local overtaken = local();
    overtaken.seat.limits.exit_wait = 300ms;
    ASSERT_TRUE(start(local()));
    const auto asked_again = orvane_core::daemon::singleton::holder_pid(config());
    ASSERT_TRUE(asked_again);
    overtaken.after_stop = [&] { take_seat(write(*asked_again)); };
    overtaken.limits.start_wait = 1s;
    auto hard = restart(overtaken, true);
    ASSERT_FALSE(hard);
    EXPECT_THAT(hard.error().to_string(), StartsWith("the server was stopped and its sessions ended, but no new one "
                                                     "started: " +
                                                     STANDIN.native() + " (pid "));
    EXPECT_THAT(hard.error().to_string(), HasSubstr(") did not open its endpoints within 1s — "));
    taken.reset();

    // A stranded server stopped the same way.
    auto stranded = orvane_core::testing::start(holder_launch(SEAT_HOLDER));
    ASSERT_TRUE(stranded);
    const auto pid = seat_taken();
    ASSERT_TRUE(pid);
    overtaken.after_stop = [&] { take_seat(write(*pid)); };
    auto cleared = stop(overtaken, warnings);
    ASSERT_TRUE(cleared) << cleared.error().to_string();
    EXPECT_EQ(cleared->report.text, "stopped a stranded server (pid " + std::to_string(*pid) + ")");
    taken.reset();
  }
}

// A pid daemon.lock records that is no longer alive when stop looks was
// not the stop's to end: the lock is then the ended server's last threads,
// or another command's server that has not written its pid yet. The stop
// says what it finds once the seat is free or names a live pid, ends
// nothing, and never says it stopped anything.
TEST_F(ServerCommands, AStopThatFindsTheRecordedServerEndedSaysWhatRunsAndEndsNothing) {
  const std::uint32_t ended = orvane_core::testing::unused_pid();
  const fs::path lock_file = config() / "daemon.lock";
  std::optional<HeldLock> lock;
  std::optional<orvane_core::base::Child> other;
  std::optional<std::string> runs_now;
  std::thread settling;
  const auto write_live_pid = [&] {
    runs_now = std::to_string(::getpid());
    write_file(lock_file, *runs_now);
  };
  struct Case {
    std::string name;
    std::function<void()> meanwhile;
  };
  const Case cases[] = {
      {"the seat set free", [&] { lock.reset(); }},
      {"another command's server takes it and writes its pid",
       [&] {
         lock.reset();
         auto started = orvane_core::testing::start(holder_launch(SEAT_HOLDER));
         ASSERT_TRUE(started);
         other = std::move(*started);
         ASSERT_TRUE(seat_taken());
         runs_now = std::to_string(other->pid());
       }},
      // The stop looks again until the seat settles.
      {"the seat set free once the stop has looked",
       [&] { settling = after_opens(lock_file, SETTLES_AFTER, [&] { lock.reset(); }); }},
      {"a live pid written once the stop has looked",
       [&] { settling = after_opens(lock_file, SETTLES_AFTER, write_live_pid); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lock.emplace(config(), std::to_string(ended));
    Local overtaken = local();
    overtaken.after_stop = c.meanwhile;
    auto stopped = stop(overtaken, warnings);
    if (settling.joinable()) settling.join();
    ASSERT_TRUE(stopped) << stopped.error().to_string();
    if (!runs_now) {
      EXPECT_EQ(stopped->report.text, "the server is not running");
      EXPECT_EQ(json_text(stopped->report.json), "{\"stopped\":false,\"running\":false}");
    } else {
      EXPECT_EQ(
          stopped->report.text,
          "the server had already stopped; another command started the server that runs now (pid " + *runs_now + ")");
      EXPECT_EQ(json_text(stopped->report.json), "{\"stopped\":false,\"running\":true,\"pid\":" + *runs_now + "}");
    }
    if (other) {
      EXPECT_EQ(other->try_wait().value_or(0), std::nullopt) << "left running";
    }
    other.reset();
    runs_now.reset();
    lock.reset();
  }

  // Still held with no live pid once the stop's exit wait is over, whether
  // the file still names the ended server or names nothing yet.
  for (const std::string& written : {std::to_string(ended), std::string()}) {
    SCOPED_TRACE("lock naming \"" + written + "\"");
    lock.emplace(config(), std::to_string(ended));
    Local quick = local();
    quick.seat.limits.exit_wait = 300ms;
    quick.after_stop = [&] { lock.emplace(config(), written); };
    auto held = stop(quick, warnings);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().to_string(),
              "the recorded server (pid " + std::to_string(ended) +
                  ") had already ended, but the server seat is still held by a process that has not written its "
                  "pid — a server still starting, or a hung one; find the holder of " +
                  (config() / "daemon.lock").native() + " before killing anything");
    lock.reset();
  }
}

// Another command's server that holds the seat but does not answer yet is
// reported as what runs now; one that answers after a silent server was
// stopped does not make the silent one look as if it had not shut down.
TEST_F(ServerCommands, AStopReportsTheServerAnotherCommandStartedWhetherOrNotItAnswersYet) {
  ScopedEnv exe("orvane_SERVER_EXE", STANDIN.native());
  std::optional<orvane_core::base::Child> holder;
  Local overtaken = local();
  overtaken.after_stop = [&] {
    auto started = orvane_core::testing::start(holder_launch(SEAT_HOLDER));
    if (!started) return;
    holder = std::move(*started);
    (void)seat_taken();
  };
  ASSERT_TRUE(start(local()));
  auto stopped = stop(overtaken, warnings);
  ASSERT_TRUE(stopped) << stopped.error().to_string();
  ASSERT_TRUE(holder);
  const std::optional<std::uint32_t> now = static_cast<std::uint32_t>(holder->pid());
  EXPECT_EQ(stopped->report.text,
            "stopped; another command started the server that runs now (pid " + std::to_string(*now) + ")");
  EXPECT_EQ(json_text(stopped->report.json),
            "{\"stopped\":true,\"running\":true,\"pid\":" + std::to_string(*now) + "}");
  holder.reset();

  // The server asked never answers; the one started meanwhile does.
  Local quick = overtaken;
  quick.limits.probe_reply = 300ms;
  quick.limits.answer_wait = 300ms;
  ASSERT_TRUE(start(local()));
  const fs::path faults = config() / "standin-faults";
  write_file(faults, "Version silent\n");
  const fs::path fresh =
      script("fresh-server", "rm -f '" + faults.native() + "'\nexec '" + STANDIN.native() + "' \"$@\"");
  std::optional<std::uint32_t> other;
  quick.after_stop = [&] {
    ScopedEnv wrapped("orvane_SERVER_EXE", fresh.native());
    if (start(local())) other = orvane_core::daemon::singleton::holder_pid(config());
  };
  auto silent = stop(quick, warnings);
  ASSERT_TRUE(silent) << silent.error().to_string();
  ASSERT_TRUE(other);
  EXPECT_EQ(silent->report.text,
            "stopped; another command started the server that runs now (pid " + std::to_string(*other) + ")");
}

// A start that ended a stranded server says so even when no new one starts.
TEST_F(ServerCommands, AStartThatEndedAStrandedServerSaysSoWhenNoneStarts) {
  auto stranded = orvane_core::testing::start(holder_launch(SEAT_HOLDER));
  ASSERT_TRUE(stranded);
  const auto pid = seat_taken();
  ASSERT_TRUE(pid);
  const fs::path failing = script("failing-server", "exit 3");
  ScopedEnv exe("orvane_SERVER_EXE", failing.native());
  auto started = start(local());
  ASSERT_FALSE(started);
  EXPECT_THAT(started.error().to_string(),
              StartsWith("stopped a stranded server (pid " + std::to_string(*pid) +
                         "), ending its sessions, but no new one started: " + failing.native() + " (pid "));
  EXPECT_THAT(started.error().to_string(),
              HasSubstr(") ended before it answered — it had already exited with an error"));
}

TEST_F(ServerCommands, LogsShowTheTailOfTheLog) {
  const fs::path log = config() / "orvane.log";
  const std::string head = log.native() + "\n";
  const std::string no_log = "no log file yet — set orvane_LOG=info before starting the server\n";

  std::string hundred;
  std::string last_forty;
  for (int i = 1; i <= 100; ++i) {
    hundred += "line " + std::to_string(i) + "\n";
    if (i > 60) last_forty += "line " + std::to_string(i) + "\n";
  }
  // A last line longer than the read-back limit: only what follows it shows.
  const std::string long_line(LOG_TAIL_BYTES + 10, 'x');
  struct Case {
    std::string name;
    std::optional<std::string> content;
    std::string shown;
  };
  const Case cases[] = {
      {"missing", std::nullopt, no_log},
      {"empty", "", ""},
      {"crlf and no final line feed", "one\r\ntwo\r\nthree", "one\ntwo\nthree\n"},
      {"not utf-8", "ok\n\xff\xfe bad\n", "ok\n\xEF\xBF\xBD\xEF\xBF\xBD bad\n"},
      {"a hundred lines", hundred, last_forty},
      {"an overlong line", "first\n" + long_line + "\nafter 1\nafter 2\n", "after 1\nafter 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log);
    if (c.content) write_file(log, *c.content);
    auto shown = logs(local(), warnings);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->report.text, head + c.shown);
  }

  fs::remove(log);
  write_file(log, "a\nb\n");
  Finished json = client({"server", "logs", "--json"});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(json.stdout_text, "{\"path\":\"" + log.native() + "\",\"lines\":[\"a\",\"b\"]}\n");

  // A FIFO in the log's place neither blocks nor is read.
  fs::remove(log);
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  Finished fifo = client({"server", "logs"});
  EXPECT_FALSE(fifo.timed_out);
  EXPECT_EQ(fifo.exit_code, 0);
  EXPECT_EQ(fifo.stdout_text, head + no_log);

  Finished nowhere = client({"server", "logs"}, {{"orvane_CONFIG_DIR", std::nullopt}, {"HOME", std::nullopt}});
  EXPECT_EQ(nowhere.exit_code, 1);
  EXPECT_EQ(nowhere.stderr_text, "orvane: no config directory, so no log file location\n");
}

// What stop and logs say while they go on reaches the warnings they are
// handed.
TEST_F(ServerCommands, StopAndLogsGiveTheirWarningsToTheCaller) {
  const fs::path lock = config() / "daemon.lock";
  const fs::path log = config() / "orvane.log";
  const fs::path notes = dir.path() / "notes";
  struct Case {
    std::string name;
    std::function<void()> arrange;
    bool logs;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"nothing amiss", [] {}, false, {}},
      {"a directory every user may write to",
       [&] { fs::permissions(config(), fs::perms::all); },
       false,
       {"leaving the seat files as they are: refusing to write in " + config().native() +
        ": every user may write to it (mode 0777)"}},
      {"a hard-linked lock",
       [&] { fs::create_hard_link(notes, lock); },
       false,
       {"leaving " + lock.native() + " alone: it has 2 hard links"}},
      {"a log that is a link",
       [&] { fs::create_symlink(notes, log); },
       true,
       {"not reading " + log.native() + ": it is a symbolic link"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(config());
    fs::create_directories(config());
    write_file(notes, "precious");
    c.arrange();
    warnings.lines.clear();
    auto done = c.logs ? logs(local(), warnings) : stop(local(), warnings);
    ASSERT_TRUE(done) << done.error().to_string();
    EXPECT_EQ(warnings.lines, c.said);
  }
}

TEST_F(ServerCommands, TheMachineOptionIsRefusedBeforeAnythingIsTouched) {
  for (const std::string verb : {"start", "stop", "restart", "logs"}) {
    for (const std::string machine : {"", "box"}) {
      Finished run = client({"server", verb, "-m", machine});
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.stderr_text, "orvane: `orvane server " + verb +
                                     "` manages only the server on THIS machine — with -m " + machine +
                                     " it would still have acted on the LOCAL server, so it was refused; a "
                                     "remote machine's server lifecycle is handled by the install/reconnect "
                                     "flows, not the CLI\n");
    }
  }
  EXPECT_FALSE(fs::exists(config() / "daemon.lock"));
}

}  // namespace
}  // namespace orvane::server
