// orvane-app, the stand-in desktop application. It does nothing but note how
// it was started, so tests and the demo can see what the client launched:
// one JSON line per start, appended to the file named by
// orvane_STANDIN_APP_LOG (else "orvane-app.runs" in the configuration
// directory, else nothing is written), holding the pid, the arguments, the
// working directory and where each standard stream points.
//
// With orvane_STANDIN_APP_STAY=<seconds> it stays up that long before it
// exits, like an application that keeps running.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "orvane_core/base/file_io.h"
#include "orvane_core/base/json_write.h"
#include "orvane_core/core/config_dir.h"

namespace {

std::string link_of(const std::string& path) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(path, error);
  return error ? std::string() : target.string();
}

std::string record(int argc, char** argv) {
  std::string line = "{\"pid\":" + std::to_string(::getpid()) + ",\"args\":[";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ',';
    orvane_core::base::json::write_string(line, argv[i]);
  }
  line += "],\"cwd\":";
  orvane_core::base::json::write_string(line, link_of("/proc/self/cwd"));
  const char* names[] = {"stdin", "stdout", "stderr"};
  for (int fd = 0; fd < 3; ++fd) {
    line += ",\"";
    line += names[fd];
    line += "\":";
    orvane_core::base::json::write_string(line, link_of("/proc/self/fd/" + std::to_string(fd)));
  }
  line += "}\n";
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path log;
  if (const char* named = std::getenv("orvane_STANDIN_APP_LOG"); named != nullptr && *named != '\0') {
    log = named;
  } else if (auto dir = orvane_core::core::config::config_dir()) {
    log = *dir / "orvane-app.runs";
  }
  if (!log.empty()) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      (void)orvane_core::base::write_all(fd, record(argc, argv));
      ::close(fd);
    }
  }
  if (const char* stay = std::getenv("orvane_STANDIN_APP_STAY"); stay != nullptr) {
    ::sleep(static_cast<unsigned>(std::strtoul(stay, nullptr, 10)));
  }
  return 0;
}
