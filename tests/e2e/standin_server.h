#pragma once
// A stand-in server running on a temporary configuration directory for one
// test; killed with the fixture on every path.

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "orvane_core/base/process.h"
#include "orvane_core/client/control.h"
#include "orvane_core/client/pane.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace orvane_core::e2e {

class StandInServer {
 public:
  StandInServer();
  ~StandInServer();

  const std::filesystem::path& config_dir() const { return dir_.path(); }
  std::filesystem::path socket_path() const;
  // A client of this server's pane socket.
  client::pane::PaneClient client() const;
  std::filesystem::path control_socket_path() const;
  // A control connection that keeps its events, made with this token and
  // host name.
  base::Result<client::control::ControlClient> control(
      const std::string& token = "orvane-cli-e2e", const std::string& hostname = "e2e-host",
      std::chrono::milliseconds handshake_limit = std::chrono::seconds(10)) const;
  void write_config_file(const std::string& name, const std::string& text) const;
  std::string journal() const;
  // How often the journal holds `needle` (one line per frame the server
  // received), and a wait until it holds it at least `count` times: whether
  // it came to.
  std::size_t journal_count(const std::string& needle) const;
  bool await_journal(const std::string& needle, std::size_t count = 1) const;
  pid_t pid() const { return child_.pid(); }
  // Ends the server now (SIGTERM, then SIGKILL), as a crash or a stop would.
  void stop();

  // Runs the built `orvane` against this server, from outside any pane: its
  // configuration directory is this server's and the shell's pane and
  // workspace variables are removed. `launch.argv` holds the arguments only;
  // `launch.env` may add or override variables.
  testing::Finished orvane(std::vector<std::string> args, testing::Launch launch = {},
                           std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

 private:
  testing::TempDir dir_;
  base::Child child_;
};

// A shell (/bin/sh with `args`) on the pane socket in `cwd`, detached at
// once, as the commands start them; 0 (and a test failure) when it cannot
// start.
std::uint64_t start_shell(const StandInServer& server,
                          const std::filesystem::path& cwd = std::filesystem::temp_directory_path(),
                          std::vector<std::string> args = {});

// What tab_create or pane_split needs to place `pane`, and nothing more.
core::machine::PaneSeed seed(std::uint64_t pane);

// Sends the request and returns its reply of the variant V; a failure or
// another variant fails the test and gives V's default.
template <class V>
V expect_reply(client::control::ControlClient& client, daemon::control::ControlRequest request) {
  auto reply = client.request(request);
  if (!reply) {
    ADD_FAILURE() << request.wire_name() << ": " << reply.error().to_string();
    return V{};
  }
  const V* value = reply->get<V>();
  if (!value) {
    ADD_FAILURE() << request.wire_name() << " answered " << daemon::control::debug_text(*reply);
    return V{};
  }
  return *value;
}

}  // namespace orvane_core::e2e
