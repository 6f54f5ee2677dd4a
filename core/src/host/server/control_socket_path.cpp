/*
 * Picks where the control socket lives. A non-empty override is used as given. Otherwise
 * control.sock in the config directory is used if its length fits the Unix socket path limit, or
 * else a hashed name placed through relocated_socket_path using the runtime or temp directory. The
 * call fails when there is no config directory or when even the relocated path is too long, and
 * the message names the variable to set. The form with no arguments reads the override from
 * CONTROL_SOCK_VAR and the rest from the environment.
 */
#include "orvane_core/host/server/control_socket_path.h"

#include <cstdlib>

#include <fmt/format.h>

#include "orvane_core/core/config_dir.h"

namespace orvane_core::host::server::sock {
namespace fs = std::filesystem;
namespace imp_unix = daemon::transport::imp_unix;

namespace {

// Compares byte length, and a path exactly at the limit fits.
bool fits(const fs::path& path) { return path.native().size() <= imp_unix::SOCKET_PATH_LIMIT; }

}  // namespace

base::Result<fs::path> control_socket_path(const std::string& override_path, const std::optional<fs::path>& config_dir,
                                           const imp_unix::SocketDirs& dirs) {
  // An override is returned without any length check.
  if (!override_path.empty()) return fs::path(override_path);
  if (!config_dir) return base::fail(base::ErrorKind::Other, "no config directory to place the control socket in");
  // The name "control.sock" is appended to the config directory. Its length is checked against the
  // socket path limit, in bytes, only after joining.
  fs::path direct = *config_dir / "control.sock";
  if (fits(direct)) return direct;
  // The pane socket's rule, which gives the first candidate that fits, or an
  // over-long one when none does.
  fs::path relocated = imp_unix::relocated_socket_path(imp_unix::hashed_socket_name(*config_dir, "-control.sock"),
                                                       dirs.xdg_runtime_dir, dirs.temp_dir());
  if (fits(relocated)) return relocated;
  return base::fail(base::ErrorKind::Other,
                    fmt::format("no directory short enough for a control socket ({}-byte sun_path limit); set {} to "
                                "one that is",
                                imp_unix::SOCKET_PATH_LIMIT, CONTROL_SOCK_VAR));
}

base::Result<fs::path> control_socket_path() {
  const char* override_path = std::getenv(CONTROL_SOCK_VAR);
  // An unset variable becomes an empty override, which falls through to the config directory.
  return control_socket_path(override_path ? override_path : "", core::config::config_dir(),
                             imp_unix::SocketDirs::from_env());
}

}  // namespace orvane_core::host::server::sock
