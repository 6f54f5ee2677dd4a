#include "orvane_core/daemon/pidfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "orvane_core/base/fd.h"
#include "orvane_core/base/unicode.h"
#include "orvane_core/core/config.h"

namespace orvane_core::daemon::pidfile {
namespace fs = std::filesystem;

std::optional<std::uint32_t> parse(std::string_view bytes) {
  if (!base::unicode::is_valid_utf8(bytes)) return std::nullopt;
  std::string_view text = base::unicode::trim(bytes);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> read_from(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // One byte past the cap tells an oversized file from one that fills it.
  std::string text(PID_TEXT_LIMIT + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > PID_TEXT_LIMIT) return std::nullopt;
  text.resize(got);
  return parse(text);
}

std::optional<std::uint32_t> read_at(const fs::path& file) {
  // Non-blocking, so that opening a FIFO put in the file's place returns.
  auto fd = base::open_fd(file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::nullopt;
  return read_from(fd->get());
}

std::optional<std::uint32_t> read(const fs::path& config_dir) { return read_at(config_dir / PID_FILE_NAME); }

std::optional<std::uint32_t> read() {
  std::optional<fs::path> dir = core::config::config_dir();
  if (!dir) return std::nullopt;
  return pidfile::read(*dir);
}

void remove(const fs::path& config_dir) { (void)::unlink((config_dir / PID_FILE_NAME).c_str()); }

void remove() {
  if (std::optional<fs::path> dir = core::config::config_dir()) pidfile::remove(*dir);
}

}  // namespace orvane_core::daemon::pidfile
