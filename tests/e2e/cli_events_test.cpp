// `orvane events` against the stand-in server: what another client changes
// arrives as lines while it runs; it ends when the server or its reader goes.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "standin_server.h"
#include "support/eventually.h"

namespace orvane_core::e2e {
namespace {

using namespace std::chrono_literals;

// Reads one line of the child's output, waiting at most `limit`.
std::optional<std::string> read_line(int fd, std::string& buffer, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // Only what came since the last look is searched: a line may be megabytes.
  std::size_t searched = 0;
  for (;;) {
    if (auto end = buffer.find('\n', searched); end != std::string::npos) {
      std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return line;
    }
    searched = buffer.size();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[65536];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

// `orvane events` with its output piped to the test; it is listening once
// the server has journaled that it pushes to it (it names itself by
// HOSTNAME), or whatever `listening` names.
base::Child start_events(const StandInServer& server, std::vector<std::string> args,
                         const std::string& listening = "control pushes to events-reader") {
  base::SpawnSpec setup;
  setup.program = ORVANE_CLI_EXE;
  setup.args = std::move(args);
  setup.env = {{"orvane_CONFIG_DIR", server.config_dir().string()},
               {"orvane_PANE", std::nullopt},
               {"orvane_WS", std::nullopt},
               {"COMPUTERNAME", std::nullopt},
               {"HOSTNAME", "events-reader"}};
  setup.out = base::Stdio::pipe();
  setup.err = base::Stdio::pipe();
  auto child = base::spawn(setup);
  EXPECT_TRUE(child) << child.error().to_string();
  if (!child) return {};
  EXPECT_TRUE(server.await_journal(listening));
  return std::move(*child);
}

TEST(CliEvents, ChangesByAnotherClientUntilTheServerStops) {
  StandInServer server;
  base::Child events = start_events(server, {"events", "--json"});
  ASSERT_TRUE(events.running());
  auto created = server.orvane({"ws", "new", "seen"});
  ASSERT_EQ(created.exit_code, 0) << created.stderr_text;
  std::string buffer;
  auto line = read_line(events.stdout_pipe.get(), buffer, testing::OBSERVE_LIMIT);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->starts_with(R"({"layout":{"workspace":")" + created.stdout_text.substr(0, 36) +
                                R"(","delta":{"workspace_created":)"))
      << *line;

  server.stop();
  auto status = events.wait_for(testing::OBSERVE_LIMIT).value_or(std::nullopt);
  ASSERT_TRUE(status) << "events went on after the server stopped";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << base::describe_wait_status(*status);
  EXPECT_EQ(read_line(events.stdout_pipe.get(), buffer, 1s), std::nullopt);
  EXPECT_EQ(buffer, "");
}

TEST(CliEvents, TextLinesOfLayoutChanges) {
  StandInServer server;
  base::Child events = start_events(server, {"events", "-q"});
  ASSERT_TRUE(events.running());
  auto created = server.orvane({"ws", "new", "seen"});
  ASSERT_EQ(created.exit_code, 0);
  std::string buffer;
  auto line = read_line(events.stdout_pipe.get(), buffer, testing::OBSERVE_LIMIT);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->starts_with("workspace " + created.stdout_text.substr(0, 36) + " layout: WorkspaceCreated {"))
      << *line;
}

TEST(CliEvents, AReaderThatGoesAwayEndsItQuietly) {
  StandInServer server;
  base::Child events = start_events(server, {"events"});
  ASSERT_TRUE(events.running());
  events.stdout_pipe.reset();
  ASSERT_EQ(server.orvane({"ws", "new", "unread"}).exit_code, 0);
  auto status = events.wait_for(testing::OBSERVE_LIMIT).value_or(std::nullopt);
  ASSERT_TRUE(status) << "events went on writing to nobody";
  // SIGPIPE has its default action: the write ends the program.
  EXPECT_TRUE((WIFSIGNALED(*status) && WTERMSIG(*status) == SIGPIPE) ||
              (WIFEXITED(*status) && WEXITSTATUS(*status) == 0))
      << base::describe_wait_status(*status);
  std::string err;
  char chunk[256];
  for (ssize_t n; (n = ::read(events.stderr_pipe.get(), chunk, sizeof chunk)) > 0;)
    err.append(chunk, static_cast<std::size_t>(n));
  EXPECT_EQ(err, "");
}

// A stream that breaks is a failure, unlike a server that closes it.
TEST(CliEvents, AnUndecodableEventEndsItWithItsError) {
  StandInServer server;
  server.write_config_file("standin-faults", "hello bad-event\n");
  auto run = server.orvane({"events"}, {}, 30s);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.stdout_text, "");
  EXPECT_EQ(run.stderr_text,
            "orvane: control stream desynchronized: unknown variant `bell`, expected one of `watch`, `watch_overflow`, "
            "`git_chunk`, `git_end`, `pane_exited`, `agent_status`, `preempted`, `gui_open`, `layout`, "
            "`layout_resync` at line 1 column 7\n");
}

// Events pushed faster than they are printed are held back, not dropped:
// every one is printed, in order, and the server closing ends the command.
TEST(CliEvents, AFloodIsPrintedWholeAndInOrder) {
  StandInServer server;
  constexpr int COUNT = 20000;
  server.write_config_file("standin-faults", "hello flood " + std::to_string(COUNT) + "\n");
  auto run = server.orvane({"events"}, {}, 60s);
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(run.stderr_text, "");
  std::string expected;
  for (int i = 0; i < COUNT; ++i) expected += "pane %" + std::to_string(i) + " exited with code 0\n";
  EXPECT_TRUE(run.stdout_text == expected) << run.stdout_text.size() << " bytes, not " << expected.size();
}

// Events each larger than the client's whole queue, with the output unread:
// the client takes one in and, while it is being printed, reads no further,
// so the server cannot finish writing the second. Read, every line comes
// whole and in order, and the server closing ends the command.
TEST(CliEvents, EventsLargerThanTheQueueComeOneAtATime) {
  constexpr std::size_t SIZE = std::size_t{9} << 20;
  for (bool as_json : {false, true}) {
    SCOPED_TRACE(as_json ? "--json" : "text");
    StandInServer server;
    server.write_config_file("standin-faults", "hello huge-events 9\n");
    std::vector<std::string> args = {"events"};
    if (as_json) args.push_back("--json");
    base::Child events = start_events(server, args, "control huge event 1 of 4 sent");
    ASSERT_TRUE(events.running());
    EXPECT_EQ(server.journal_count("control huge event 2 of 4 sent"), 0u);

    std::string buffer;
    for (int i = 0; i < 4; ++i) {
      auto line = read_line(events.stdout_pipe.get(), buffer, testing::OBSERVE_LIMIT);
      ASSERT_TRUE(line) << "event " << i + 1;
      const std::string path(SIZE, static_cast<char>('a' + i));
      const std::string id = std::to_string(i + 1);
      const std::string expected = as_json ? R"({"watch":{"id":)" + id + R"(,"paths":[")" + path + R"("]}})"
                                           : "Watch { id: " + id + R"(, paths: [")" + path + R"("] })";
      EXPECT_TRUE(*line == expected) << "event " << i + 1 << ": " << line->size() << " bytes, " << line->substr(0, 40);
    }
    auto status = events.wait_for(testing::OBSERVE_LIMIT).value_or(std::nullopt);
    ASSERT_TRUE(status) << "events went on after the server closed";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << base::describe_wait_status(*status);
    EXPECT_EQ(buffer, "");
  }
}

}  // namespace
}  // namespace orvane_core::e2e
