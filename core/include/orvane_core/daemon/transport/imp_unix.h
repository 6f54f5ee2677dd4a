#pragma once
// The pane socket: where the local server listens for pane connections (and
// for routed streams), and how the client connects to it.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

#include "orvane_core/base/error.h"
#include "orvane_core/base/fd.h"
#include "orvane_core/daemon/transport/relocation.h"

namespace orvane_core::daemon::transport::imp_unix {

// Longest socket path used as it is; a longer one is replaced by a hashed name
// in the runtime or temporary directory.
using transport::SOCKET_PATH_LIMIT;
// Send and receive buffer size asked for on every connection.
inline constexpr int SOCKET_BUFFER_SIZE = 262144;

// daemon.sock in the configuration directory, or its relocated stand-in; none
// without a configuration directory.
std::optional<std::filesystem::path> socket_path();
// The same for a given configuration directory; reads XDG_RUNTIME_DIR and TMPDIR.
std::filesystem::path socket_path_for(const std::filesystem::path& config_dir);
// The same with the relocation directories given. When no relocated path
// fits either, the first one is returned over-long (connecting to it fails).
std::filesystem::path socket_path_for(const std::filesystem::path& config_dir, const SocketDirs& dirs);

// Connects to the pane socket. Blocking, no time-outs.
base::Result<base::UniqueFd> connect();
// Connects to the server socket at `path` the same way. With a time limit, a
// server that has stopped taking connections (its backlog full) fails the
// connect with WouldBlock after that long instead of holding it forever.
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
