#pragma once
// A stand-in server running on a temporary configuration directory for one
// test; killed with the fixture on every path.

#include <chrono>
#include <filesystem>
#include <string>

#include "orvane_core/base/process.h"
#include "orvane_core/client/pane.h"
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
  void write_config_file(const std::string& name, const std::string& text) const;
  std::string journal() const;
  pid_t pid() const { return child_.pid(); }

 private:
  testing::TempDir dir_;
  base::Child child_;
};

}  // namespace orvane_core::e2e
