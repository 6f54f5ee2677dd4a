#pragma once
// A stand-in server running on a temporary configuration directory for one
// test; killed with the fixture on every path.

#include <chrono>
#include <filesystem>
#include <string>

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
  base::Result<client::control::ControlClient> control(const std::string& token = "orvane-cli-e2e",
                                                       const std::string& hostname = "e2e-host",
                                                       std::chrono::milliseconds handshake_limit = std::chrono::seconds(10)) const;
  void write_config_file(const std::string& name, const std::string& text) const;
  std::string journal() const;
  pid_t pid() const { return child_.pid(); }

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

// A pane running /bin/sh with these arguments in the temporary directory,
// detached at once as the commands start them; 0 after a failure, which is
// added to the running test.
std::uint64_t start_shell(const client::pane::PaneClient& client, std::vector<std::string> args = {});

}  // namespace orvane_core::e2e
