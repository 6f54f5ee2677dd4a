#pragma once
// Where the local server listens for control connections.

#include <filesystem>
#include <optional>
#include <string>

#include "orvane_core/base/error.h"
#include "orvane_core/daemon/transport/pane_socket.h"

namespace orvane_core::host::server::sock {

// The variable that names the control socket outright.
inline constexpr const char* CONTROL_SOCK_VAR = "orvane_CONTROL_SOCK";

// The override when it holds at least one byte (used as it is, whatever its
// length); else control.sock in the configuration directory when that path
// fits a socket address; else the relocated name in the runtime or the
// temporary directory. Fails, kind Other, without a configuration directory
// or when no candidate fits.
base::Result<std::filesystem::path> control_socket_path(const std::string& override_path,
                                                        const std::optional<std::filesystem::path>& config_dir,
                                                        const daemon::transport::imp_unix::SocketDirs& dirs);
// The same from the environment and the configuration directory.
base::Result<std::filesystem::path> control_socket_path();

}  // namespace orvane_core::host::server::sock
