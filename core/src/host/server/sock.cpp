/*
 * Chooses the control socket path. A non-empty override wins as given; otherwise control.sock
 * under the config directory is used if it fits a socket address. If not, each relocation
 * candidate is tried in order and the first that fits is returned. The call fails if there is no
 * config directory or no candidate fits, and the error names CONTROL_SOCK_VAR.
 */
#include "orvane_core/host/server/sock.h"

#include <cstdlib>

#include <fmt/format.h>

#include "orvane_core/core/config.h"

namespace orvane_core::host::server::sock {
namespace fs = std::filesystem;
using daemon::transport::fits_socket_address;

base::Result<fs::path> control_socket_path(const std::string& override_path, const std::optional<fs::path>& config_dir,
                                           const daemon::transport::SocketDirs& dirs) {
  // The override is taken as it is, with no check that it fits.
  if (!override_path.empty()) return fs::path(override_path);
  if (!config_dir) return base::fail(base::ErrorKind::Other, "no config directory to place the control socket in");
  fs::path direct = *config_dir / "control.sock";
  if (fits_socket_address(direct)) return direct;
  // Candidates are tried in the order relocation_candidates gives them.
  for (fs::path& candidate : daemon::transport::relocation_candidates(*config_dir, "-control.sock", dirs)) {
    if (fits_socket_address(candidate)) return std::move(candidate);
  }
  return base::fail(base::ErrorKind::Other,
                    fmt::format("no directory short enough for a control socket ({}-byte sun_path limit); set {} to one that is",
                                daemon::transport::SOCKET_PATH_LIMIT, CONTROL_SOCK_VAR));
}

base::Result<fs::path> control_socket_path() {
  const char* override_path = std::getenv(CONTROL_SOCK_VAR);
  // A missing variable becomes an empty string, which means no override.
  return control_socket_path(override_path ? override_path : "", core::config::config_dir(),
                             daemon::transport::SocketDirs::from_environment());
}

}  // namespace orvane_core::host::server::sock
