/*
 * Lists the places a relocated socket may take for a configuration directory, each named from the
 * FNV-1a hash of the directory's path. Empty paths stand for unset variables: an empty runtime
 * directory is left out, and an empty temp directory gives /tmp.
 */
#include "orvane_core/daemon/transport/relocation.h"

#include <cstdlib>

#include <fmt/format.h>

#include "orvane_core/base/fnv.h"

namespace orvane_core::daemon::transport {
namespace fs = std::filesystem;

namespace {

fs::path env_dir(const char* name) {
  const char* value = std::getenv(name);
  return value ? fs::path(value) : fs::path();
}

}  // namespace

SocketDirs SocketDirs::from_environment() { return {env_dir("XDG_RUNTIME_DIR"), env_dir("TMPDIR")}; }

fs::path SocketDirs::system_temp_dir() const { return temp_dir.empty() ? fs::path("/tmp") : temp_dir; }

bool fits_socket_address(const fs::path& path) { return path.native().size() <= SOCKET_PATH_LIMIT; }

std::string relocated_socket_name(const fs::path& config_dir, std::string_view suffix) {
  return fmt::format("orvane-{:016x}{}", base::fnv1a_64(config_dir.native()), suffix);
}

// One or two paths come back, in order of preference: the runtime directory when set, then always
// the temp directory.
std::vector<fs::path> relocation_candidates(const fs::path& config_dir, std::string_view suffix,
                                            const SocketDirs& dirs) {
  const std::string name = relocated_socket_name(config_dir, suffix);
  std::vector<fs::path> candidates;
  if (!dirs.runtime_dir.empty()) candidates.push_back(dirs.runtime_dir / name);
  candidates.push_back(dirs.system_temp_dir() / name);
  return candidates;
}

}  // namespace orvane_core::daemon::transport
