#include "standin_server.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "orvane_core/daemon/transport/pane_socket.h"
#include "orvane_core/host/server/control_socket_path.h"
#include "support/eventually.h"

namespace orvane_core::e2e {

using namespace std::chrono_literals;

StandInServer::StandInServer() {
  base::SpawnSpec setup;
  setup.program = ORVANE_STANDIN_SERVER;
  // The journal path given here is the same file that journal(), journal_count() and
  // await_journal() read back.
  setup.args = {"--daemon", "--config-dir", dir_.path().string(),
                // Gone with the test, however long it waits between calls.
                "--parent", std::to_string(::getpid()), "--journal", (dir_.path() / "journal").string()};
  setup.err = base::Stdio::inherit();
  // Panes without a program of their own run a plain shell, whatever the
  // login shell and its start-up files on this machine.
  setup.env["SHELL"] = "/bin/sh";
  auto child = base::spawn(setup);
  // A failed spawn records a test failure and returns at once, without the wait below, leaving
  // child_ as it was default-constructed.
  if (!child) {
    ADD_FAILURE() << "starting the stand-in: " << child.error().to_string();
    return;
  }
  child_ = std::move(*child);
  // Up once it answers.
  if (!testing::eventually([&] { return client().version().has_value(); })) {
    ADD_FAILURE() << "the stand-in did not come up";
  }
}

StandInServer::~StandInServer() {
  // terminate() gets 2000 ms, and its result is dropped because a destructor has nowhere to report
  // it.
  if (child_.running()) (void)child_.terminate(2000ms);
}

void StandInServer::stop() {
  if (child_.running()) (void)child_.terminate(2000ms);
}

std::filesystem::path StandInServer::socket_path() const {
  return daemon::transport::imp_unix::socket_path_for(dir_.path());
}

client::pane::PaneClient StandInServer::client() const {
  return client::pane::PaneClient(client::pane::PaneClient::Socket{socket_path()});
}

std::filesystem::path StandInServer::control_socket_path() const {
  // Resolves the control socket as the host server does, from an empty first argument, the
  // configuration directory and the environment's socket directories; if that fails, it falls back
  // to control.sock in the configuration directory.
  auto path =
      host::server::sock::control_socket_path("", dir_.path(), daemon::transport::imp_unix::SocketDirs::from_env());
  return path ? *path : dir_.path() / "control.sock";
}

base::Result<client::control::ControlClient> StandInServer::control(const std::string& token,
                                                                    const std::string& hostname,
                                                                    std::chrono::milliseconds handshake_limit) const {
  client::control::Options options;
  options.reads_events = true;
  options.connect.handshake_limit = handshake_limit;
  // Each call opens a new connection, and its handshake must finish within handshake_limit.
  return client::control::ControlClient::connect(control_socket_path(), {9, std::nullopt, token, hostname, false},
                                                 options);
}

void StandInServer::write_config_file(const std::string& name, const std::string& text) const {
  testing::write_file(dir_.path() / name, text);
}

testing::Finished StandInServer::orvane(std::vector<std::string> args, testing::Launch launch,
                                        std::chrono::milliseconds limit) const {
  launch.argv = {ORVANE_CLI_EXE};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  // These defaults point the CLI at this server's directory and executable, and remove the pane
  // and workspace variables.
  std::map<std::string, std::optional<std::string>> env = {
      {"orvane_CONFIG_DIR", dir_.path().string()},
      {"orvane_SERVER_EXE", std::string(ORVANE_STANDIN_SERVER)},
      {"orvane_PANE", std::nullopt},
      {"orvane_WS", std::nullopt},
  };
  // Entries from launch.env are assigned after the defaults, so they override or add to them.
  for (auto& [name, value] : launch.env) env[name] = value;
  launch.env = std::move(env);
  return testing::run(launch, limit);
}

std::string StandInServer::journal() const { return testing::read_file(dir_.path() / "journal"); }

std::size_t StandInServer::journal_count(const std::string& needle) const {
  const std::string text = journal();
  std::size_t seen = 0;
  // Counts matches that do not overlap, because the search resumes after each match: in "aaaa" the
  // needle "aa" counts 2, not 3.
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++seen;
  return seen;
}

bool StandInServer::await_journal(const std::string& needle, std::size_t count) const {
  // The whole journal is re-read on every poll, so lines written before this call count too.
  return testing::eventually([&] { return journal_count(needle) >= count; });
}

std::uint64_t start_shell(const StandInServer& server, const std::filesystem::path& cwd,
                          std::vector<std::string> args) {
  auto session = server.client().spawn(cwd, {80, 24, 0, 0}, client::pane::ShellSpec{"/bin/sh", std::move(args), false},
                                       std::nullopt, std::nullopt);
  if (!session) {
    ADD_FAILURE() << session.error().to_string();
    return 0;
  }
  // detach() consumes the session, so the pane id is read first.
  const std::uint64_t id = session->pane_id();
  EXPECT_TRUE(std::move(*session).detach());
  return id;
}

core::machine::PaneSeed seed(std::uint64_t pane) {
  core::machine::PaneSeed out;
  // Only the pane is set; every other field keeps its default.
  out.pane = pane;
  return out;
}

}  // namespace orvane_core::e2e
