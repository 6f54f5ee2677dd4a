#pragma once
// The pane socket: where the local server listens for pane connections (and
// for routed streams), and how the client connects to it. The namespace,
// imp_unix, is named for the transport: a Unix-domain stream socket.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvane_core/base/error.h"
#include "orvane_core/base/fd.h"

namespace orvane_core::daemon::transport::imp_unix {

// Longest socket path used as it is; a longer one is replaced by a hashed name
// in the runtime or temporary directory.
inline constexpr std::size_t SOCKET_PATH_LIMIT = 100;
// Send and receive buffer size asked for on every connection.
inline constexpr int SOCKET_BUFFER_SIZE = 262144;

// The two environment values a relocated socket's place depends on, as raw
// bytes; absent when unset.
struct SocketDirs {
  std::optional<std::string> xdg_runtime_dir;
  std::optional<std::string> tmpdir;
  // Read from this process's environment.
  static SocketDirs from_env();
  // TMPDIR when set and not empty, else /tmp: an empty one would put the
  // socket wherever the working directory happens to be.
  std::filesystem::path temp_dir() const;
};

// daemon.sock in the configuration directory, or its relocated stand-in; none
// without a configuration directory.
std::optional<std::filesystem::path> socket_path();
// The same for a given configuration directory and environment values.
std::filesystem::path socket_path_for(const std::filesystem::path& config_dir, const SocketDirs& dirs);
// The same reading XDG_RUNTIME_DIR and TMPDIR from the environment.
std::filesystem::path socket_path_for(const std::filesystem::path& config_dir);

// "orvane-", the 64-bit FNV-1a of the directory's path bytes as 16 hex
// digits, then `suffix`: the relocated name of a socket of that directory.
std::string hashed_socket_name(const std::filesystem::path& config_dir, std::string_view suffix);

// Where a socket named `hashed_name` goes when the path in the configuration
// directory is too long: the runtime directory when set and not empty, else
// `temp_dir`; the temporary directory when the first is too long; the first
// when both are.
std::filesystem::path relocated_socket_path(const std::string& hashed_name,
                                            const std::optional<std::string>& runtime_dir,
                                            const std::filesystem::path& temp_dir);

// The longest a connect waits for a server to take it: a server whose
// backlog is full (one that listens but no longer accepts) would otherwise
// hold the connect for ever.
inline constexpr std::chrono::milliseconds CONNECT_LIMIT{10'000};

// Connects to the pane socket; see connect_at.
base::Result<base::UniqueFd> connect(std::chrono::milliseconds time_limit = std::chrono::milliseconds::zero());
// Connects to the server socket at `path`. With a time limit, a server that
// has stopped taking connections fails the connect after that long with
// TimedOut, naming the socket; without one the connect may wait for ever.
// The socket itself is left blocking and without time-outs.
base::Result<base::UniqueFd> connect_at(const std::filesystem::path& path,
                                        std::chrono::milliseconds time_limit = std::chrono::milliseconds::zero());

// Bounds each later receive on the socket (zero: no bound); a receive past
// it fails with WouldBlock. A failure to set it is ignored.
void set_receive_timeout(int fd, std::chrono::milliseconds limit);

bool endpoint_exists();
// Removes whatever is at the pane socket's path; every failure is ignored.
void remove_stale_endpoint();

// A relocated socket may lie in a directory other users can write to, so a
// socket served by anyone but ourselves is refused.
base::Status check_peer_owner(uid_t peer_uid, uid_t our_uid, const std::filesystem::path& path);

}  // namespace orvane_core::daemon::transport::imp_unix
