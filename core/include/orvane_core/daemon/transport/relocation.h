#pragma once
// Where a server socket goes when its configuration directory's path is too
// long for a socket address: a name derived from that directory, placed in
// the runtime or the temporary directory. The pane and control sockets share
// the rule, so both of one directory carry the same digits.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace orvane_core::daemon::transport {

// Longest socket path used; the socket address holds 108 bytes, but some
// systems hold fewer.
inline constexpr std::size_t SOCKET_PATH_LIMIT = 100;

// The directories a socket may move to. Each is empty when its variable is
// unset or empty: an empty TMPDIR would make the path relative to whatever
// the working directory happens to be.
struct SocketDirs {
  std::filesystem::path runtime_dir;  // XDG_RUNTIME_DIR
  std::filesystem::path temp_dir;     // TMPDIR

  // Reads XDG_RUNTIME_DIR and TMPDIR.
  static SocketDirs from_environment();
  // TMPDIR, else /tmp.
  std::filesystem::path system_temp_dir() const;
};

bool fits_socket_address(const std::filesystem::path& path);

// "orvane-", the directory's 64-bit FNV-1a as 16 hex digits, then `suffix`.
std::string relocated_socket_name(const std::filesystem::path& config_dir, std::string_view suffix);

// The relocated paths in the order they are tried: in the runtime directory
// (when there is one), then in the system's temporary directory.
std::vector<std::filesystem::path> relocation_candidates(const std::filesystem::path& config_dir,
                                                         std::string_view suffix, const SocketDirs& dirs);

}  // namespace orvane_core::daemon::transport
