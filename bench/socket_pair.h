#pragma once
// A connected pair of Unix stream sockets with the buffer sizes every real
// connection asks for.

#include <sys/socket.h>

#include <cstdlib>

#include "orvane_core/base/fd.h"

namespace orvane_bench {

struct SocketPair {
  orvane_core::base::UniqueFd a, b;
};

inline SocketPair connected_pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  int size = 262144;
  for (int fd : fds) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  return {orvane_core::base::UniqueFd(fds[0]), orvane_core::base::UniqueFd(fds[1])};
}

}  // namespace orvane_bench
