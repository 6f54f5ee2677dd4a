/*
 * Opens a pseudo-terminal pair, keeps both ends open, and puts the slave side in raw mode so a
 * program given its path writes bytes that come back unchanged through the master. Each failure in
 * setup reports a test failure and stops, leaving path_ empty.
 */
#include "support/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace orvane_core::testing {

// O_NOCTTY keeps the new terminal from becoming this process's controlling terminal.
Terminal::Terminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
  if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return;
  }
  char name[128] = {};
  if (::ptsname_r(master_.get(), name, sizeof name) != 0) {
    ADD_FAILURE() << "no pseudo-terminal name: " << std::strerror(errno);
    return;
  }
  path_ = name;
  slave_ = base::UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios mode{};
  if (!slave_ || ::tcgetattr(slave_.get(), &mode) != 0) {
    ADD_FAILURE() << "cannot open " << name << ": " << std::strerror(errno);
    return;
  }
  ::cfmakeraw(&mode);
  if (::tcsetattr(slave_.get(), TCSANOW, &mode) != 0) ADD_FAILURE() << "cannot make the terminal raw";
  ::fcntl(master_.get(), F_SETFL, ::fcntl(master_.get(), F_GETFL) | O_NONBLOCK);
}

std::string Terminal::take() {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(master_.get(), buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return out;  // nothing more now (EAGAIN), or the terminal is gone
  }
}

}  // namespace orvane_core::testing
