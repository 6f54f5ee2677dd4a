#include "orvane_core/base/file_io.h"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace orvane_core::base {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail_last_os();
    }
    if (written == 0) return fail(ErrorKind::WriteZero, "failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status read_all(int fd, std::string& out, std::size_t limit) {
  char buffer[65536];
  std::size_t taken = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_last_os();
    }
    if (n == 0) return {};
    taken += static_cast<std::size_t>(n);
    if (taken > limit) return fail(ErrorKind::FileTooLarge, fmt::format("the file is larger than {} bytes", limit));
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace orvane_core::base
