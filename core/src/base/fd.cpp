/*
 * Creates file descriptors that are close-on-exec from birth (files, pipes, socket pairs and
 * duplicates), fills closed standard streams with /dev/null, and wraps an eventfd as a wake-up
 * signal. Each constructor hands the new descriptor to a UniqueFd at once and reports failures
 * from errno. Opening and the eventfd read and write calls are retried on EINTR. WakeFd is used in
 * pairs of calls: wake() adds to the counter, and drain() reads it back to zero, so any number of
 * wakes before one drain collapse into a single readable event.
 */
#include "orvane_core/base/fd.h"

#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace orvane_core::base {

// O_CLOEXEC is always added to the caller's flags, so no descriptor opened here leaks into a
// program started with exec.
Result<UniqueFd> open_fd(const std::filesystem::path& path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR) return fail_last_os();
  }
}

Result<FdPair> make_pipe(int extra_flags) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | extra_flags) != 0) return fail_last_os();
  return FdPair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

Result<FdPair> make_socket_pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return fail_last_os();
  return FdPair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

Result<UniqueFd> duplicate_fd(int fd, int lowest) {
  // F_DUPFD_CLOEXEC picks the lowest free number that is at least `lowest`, and the copy is
  // close-on-exec even when `fd` is not.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest);
  if (copy < 0) return fail_last_os();
  return UniqueFd(copy);
}

Status occupy_standard_descriptors() {
  for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
    // Only a descriptor that fcntl reports as EBADF is filled. An open one, or one whose check
    // fails for another reason, is left as it is.
    if (::fcntl(target, F_GETFD) != -1 || errno != EBADF) continue;
    // Not close-on-exec: a child inherits the stream as this program got it.
    int fd = -1;
    do {
      fd = ::open("/dev/null", target == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return tl::unexpected<Error>(Error::last_os().add_context("opening /dev/null"));
    // The lower numbers are all open by now, so the lowest free one is the target.
    if (fd != target) {
      const int moved = ::dup2(fd, target);
      // errno is saved here because the close that follows may overwrite it.
      const int error = errno;
      ::close(fd);
      if (moved != target) return tl::unexpected<Error>(Error::os(error).add_context("opening /dev/null"));
    }
  }
  return {};
}

Result<WakeFd> WakeFd::create() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return fail_last_os();
  return WakeFd(UniqueFd(fd));
}

void WakeFd::wake() const {
  const std::uint64_t one = 1;
  // The counter cannot overflow in practice; a full counter already wakes.
  while (::write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void WakeFd::drain() const {
  // An eventfd read returns the whole counter and resets it to zero. With EFD_NONBLOCK a read of a
  // zero counter fails with EAGAIN, which also ends the loop.
  std::uint64_t count = 0;
  while (::read(fd_.get(), &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace orvane_core::base
