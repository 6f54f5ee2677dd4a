// The bare `orvane [PATH]` against the stand-in server and the stand-in
// desktop application, which writes down every start.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "standin_server.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace orvane_core::e2e {
namespace {

using namespace std::chrono_literals;
using client::control::ControlClient;
using daemon::control::ControlEvent;
using daemon::control::ControlRequest;
using testing::Finished;
using testing::Launch;
using testing::TempDir;

// Where the stand-in application writes its starts, and the variables that
// make `orvane` start it.
struct AppRuns {
  TempDir dir;
  std::filesystem::path log = dir / "app.runs";

  void add_to(Launch& launch) const {
    launch.env["orvane_APP"] = std::string(ORVANE_STANDIN_APP);
    launch.env["orvane_STANDIN_APP_LOG"] = log.string();
    launch.env["orvane_STANDIN_APP_STAY"] = std::nullopt;
  }
  // The started application writes its line after `orvane` has ended.
  std::string wait_for_lines(std::size_t count) const {
    std::string text;
    // Counts are cumulative over the whole log, so a second start in one test waits for two lines;
    // a missing log leaves text empty and counts as none.
    if (testing::eventually([&] {
          std::error_code error;
          if (std::filesystem::exists(log, error)) text = testing::read_file(log);
          return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count;
        })) {
      return text;
    }
    // On timeout the failure is recorded but the text is still returned, so the caller's own
    // checks print what did arrive.
    ADD_FAILURE() << "the application did not start " << count << " time(s): " << text;
    return text;
  }
  // Used after a pause to show that nothing was launched at all.
  bool started() const {
    std::error_code error;
    return std::filesystem::exists(log, error);
  }
};

// A desktop application's connection to the server: it hears GuiOpen.
ControlClient desktop(const StandInServer& server) {
  client::control::Options options;
  options.reads_events = true;
  auto client =
      ControlClient::connect(server.control_socket_path(), {9, std::nullopt, "desktop", "e2e-desk", true}, options);
  EXPECT_TRUE(client) << client.error().to_string();
  // Answered only once the server counts this connection among its peers.
  EXPECT_TRUE(client->request(ControlRequest{ControlRequest::Status{}}));
  return std::move(*client);
}

std::optional<std::string> next_open(ControlClient& desk) {
  auto event = desk.events().next();
  // Both a missing event and one of another kind count as failures; a GuiOpen for a bare request
  // has no path, so the result is nullopt then too, which callers compare against.
  if (!event || !event->get<ControlEvent::GuiOpen>()) {
    ADD_FAILURE() << "no GuiOpen event";
    return std::nullopt;
  }
  return event->get<ControlEvent::GuiOpen>()->path;
}

// `orvane` with no server to ask: its configuration directory is empty.
Finished orvane_alone(const TempDir& config, const AppRuns& runs, std::vector<std::string> args,
                      const std::filesystem::path& cwd, std::map<std::string, std::optional<std::string>> env = {}) {
  Launch launch;
  launch.argv = {ORVANE_CLI_EXE};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  // An empty configuration directory and no control socket variable leave `orvane` no server to
  // ask.
  launch.env = {{"orvane_CONFIG_DIR", config.path().string()}, {"orvane_CONTROL_SOCK", std::nullopt}};
  runs.add_to(launch);
  // Applied after add_to, so per-case variables override its values, as orvane_APP does in the
  // launch-failure cases.
  for (auto& [name, value] : env) launch.env[name] = value;
  launch.working_dir = cwd;
  return testing::run(launch, 30s);
}

TEST(CliApp, ARunningDesktopTakesTheRequest) {
  StandInServer server;
  AppRuns runs;
  ControlClient desk = desktop(server);
  Launch launch;
  runs.add_to(launch);

  // A desktop peer is connected, so the bare request is delivered rather than launched, and its
  // GuiOpen carries no path.
  auto bare = server.orvane({"--json"}, launch);
  ASSERT_EQ(bare.exit_code, 0) << bare.stderr_text;
  EXPECT_EQ(bare.stdout_text, "{\"path\":null,\"delivered\":true,\"launched\":false}\n");
  EXPECT_EQ(next_open(desk), std::nullopt);

  const std::string dir = runs.dir.path().string();
  auto there = server.orvane({dir}, launch);
  ASSERT_EQ(there.exit_code, 0) << there.stderr_text;
  // Without --json a delivered request prints nothing.
  EXPECT_EQ(there.stdout_text, "");
  EXPECT_EQ(next_open(desk), dir);
  // The pause gives a wrongly launched application time to create its log before started() is
  // checked.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(runs.started());
}

TEST(CliApp, WithoutADesktopTheApplicationIsStarted) {
  AppRuns runs;
  TempDir work;
  {
    // The server answers that no desktop application runs.
    StandInServer server;
    Launch launch;
    runs.add_to(launch);
    launch.working_dir = work.path();
    // No desktop peer has connected, so the request cannot be delivered and the application is
    // launched instead.
    auto started = server.orvane({"--json", "."}, launch);
    ASSERT_EQ(started.exit_code, 0) << started.stderr_text;
    // The reported path is the working directory joined with "." as given, not normalised.
    const std::string dot = work.path().string() + "/.";
    EXPECT_EQ(started.stdout_text, "{\"path\":\"" + dot + "\",\"delivered\":false,\"launched\":true}\n");
    std::string line = runs.wait_for_lines(1);
    EXPECT_NE(line.find("\"args\":[\"--open-path\",\"" + dot + "\"],\"cwd\":\"" + work.path().string() +
                        "\",\"stdin\":\"/dev/null\",\"stdout\":\"/dev/null\",\"stderr\":\"/dev/null\"}"),
              std::string::npos)
        << line;
  }
  // No server at all: started without arguments.
  TempDir config;
  // The server's scope has ended and this configuration directory is fresh, so there is no server
  // and the application starts with no arguments.
  auto bare = orvane_alone(config, runs, {"--json"}, work.path());
  ASSERT_EQ(bare.exit_code, 0) << bare.stderr_text;
  EXPECT_EQ(bare.stdout_text, "{\"path\":null,\"delivered\":false,\"launched\":true}\n");
  // Two lines, because the log still holds the first start.
  std::string lines = runs.wait_for_lines(2);
  EXPECT_NE(lines.find("\"args\":[],"), std::string::npos) << lines;
}

TEST(CliApp, APathThatIsNotTextReachesTheApplicationByteForByte) {
  StandInServer server;
  AppRuns runs;
  ControlClient desk = desktop(server);
  // The byte 0xE9 on its own is not valid UTF-8, so this name cannot be passed on as text.
  const std::filesystem::path odd = runs.dir / "caf\xe9";
  std::filesystem::create_directory(odd);
  Launch launch;
  runs.add_to(launch);
  auto opened = server.orvane({"--json", odd.string()}, launch);
  ASSERT_EQ(opened.exit_code, 0) << opened.stderr_text;
  // Even with a desktop connected, such a path is not delivered but given to a newly launched
  // application.
  EXPECT_EQ(opened.stdout_text, "{\"path\":null,\"delivered\":false,\"launched\":true}\n");
  std::string line = runs.wait_for_lines(1);
  EXPECT_NE(line.find("\"args\":[\"--open-path\",\"" + odd.string() + "\"]"), std::string::npos) << line;

  // The desktop never heard of it: the next request it hears is the next one made.
  auto bare = server.orvane({}, launch);
  ASSERT_EQ(bare.exit_code, 0) << bare.stderr_text;
  // The bare request's pathless GuiOpen is the first event the desktop hears, which shows the odd
  // path never reached it.
  EXPECT_EQ(next_open(desk), std::nullopt);
}

TEST(CliApp, TellsDirectoriesFromMistypedCommands) {
  AppRuns runs;
  TempDir config;
  TempDir work;
  std::filesystem::create_directory(work / "lsx-project");
  std::filesystem::create_directory(work / "profile");
  testing::write_file(work / "notes", "x");
  const std::string cwd = work.path().string();
  auto unknown = [](const std::string& word) {
    return "orvane: unknown subcommand '" + word +
           "' — run `orvane --help` for the list. (A path in this position would open the GUI there, but '" + word +
           "' does not name one.)\n";
  };
  const std::string refused =
      "orvane: `orvane [PATH]` controls the GUI on this machine and cannot be combined with -m db\n";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    int status;
    std::string out;
    std::string err;
  };
  // "lsx" is neither a subcommand nor an entry in the working directory, while "lsx-project"
  // exists and opens; "~" resolves through USERPROFILE once HOME is unset.
  const Case cases[] = {
      {{"lsx"}, {}, 1, "", unknown("lsx")},
      {{""}, {}, 1, "", unknown("")},
      {{"-m", "db", "lsx"}, {}, 1, "", unknown("lsx")},
      {{"-m", "db"}, {}, 1, "", refused},
      {{"-m", "db", "."}, {}, 1, "", refused},
      {{"notes"}, {}, 1, "", "orvane: " + cwd + "/notes is not a directory\n"},
      {{"./gone"}, {}, 1, "", "orvane: opening " + cwd + "/./gone: No such file or directory (os error 2)\n"},
      {{"--json", "lsx-project"},
       {},
       0,
       "{\"path\":\"" + cwd + "/lsx-project\",\"delivered\":false,\"launched\":true}\n",
       ""},
      {{"--json", "~"},
       {{"HOME", std::nullopt}, {"USERPROFILE", cwd + "/profile"}},
       0,
       "{\"path\":\"" + cwd + "/profile\",\"delivered\":false,\"launched\":true}\n",
       ""},
  };
  for (const auto& c : cases) {
    auto run = orvane_alone(config, runs, c.args, work.path(), c.env);
    EXPECT_EQ(run.exit_code, c.status) << c.args.back();
    EXPECT_EQ(run.stdout_text, c.out) << c.args.back();
    EXPECT_EQ(run.stderr_text, c.err) << c.args.back();
  }
}

TEST(CliApp, AnApplicationThatCannotBeFoundOrStartedIsAnError) {
  AppRuns runs;
  TempDir config;
  // Plain text, so starting it fails with permission denied, the error the second case expects.
  testing::write_file(runs.dir / "not-a-program", "just text\n");
  struct Case {
    std::string app;
    std::string err;
  };
  const Case cases[] = {
      {(runs.dir / "missing").string(),
       "orvane: orvane_APP points to " + (runs.dir / "missing").string() + ", but that file does not exist\n"},
      {(runs.dir / "not-a-program").string(),
       "orvane: launching " + (runs.dir / "not-a-program").string() + ": Permission denied (os error 13)\n"},
  };
  for (const auto& c : cases) {
    // No arguments, so with no server `orvane` goes straight to launching the named application.
    auto run = orvane_alone(config, runs, {}, runs.dir.path(), {{"orvane_APP", c.app}});
    EXPECT_EQ(run.exit_code, 1) << c.app;
    EXPECT_EQ(run.stderr_text, c.err);
  }
}

}  // namespace
}  // namespace orvane_core::e2e
