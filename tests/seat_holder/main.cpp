// A process that holds a server seat the way the server does, for the tests
// of the client's seat handling. Built under the server's executable name so
// that it is identified as ours.
//
//   orvane-server CONFIG_DIR [--no-seat] [--ignore-term] [--not-dumpable]
//
// Takes daemon.lock (exclusive flock, its pid written in) and writes
// daemon.pid, unless --no-seat; prints "ready"; then lives until its standard
// input ends or a signal ends it. --not-dumpable hides its descriptors in
// /proc from its own user, as a hardened server's are.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool write_text(int fd, const std::string& text) {
  return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orvane-server CONFIG_DIR [--no-seat] [--ignore-term] [--not-dumpable]\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool seat = true;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-seat") == 0) seat = false;
    if (std::strcmp(argv[i], "--ignore-term") == 0) std::signal(SIGTERM, SIG_IGN);
    if (std::strcmp(argv[i], "--not-dumpable") == 0 && ::prctl(PR_SET_DUMPABLE, 0) != 0) return 3;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (seat) {
    // Kept open, and so locked, for the life of the process.
    const int lock = ::open((dir + "/daemon.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0 || !write_text(lock, pid)) return 3;
    const int record = ::open((dir + "/daemon.pid").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (record < 0 || !write_text(record, pid)) return 3;
    ::close(record);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) return 0;
  }
}
