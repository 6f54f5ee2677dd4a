#pragma once
// Sole owner of a file descriptor: closes it when dropped. Whoever creates the
// descriptor makes it close-on-exec; this type only keeps it.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "orvane_core/base/error.h"

namespace orvane_core::base {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }

  // Gives the descriptor up without closing it.
  int release() noexcept { return std::exchange(fd_, -1); }

  // Closes the held descriptor (if any) and takes `fd` instead. The result of
  // close is not looked at: on Linux the descriptor is gone either way, and
  // retrying could close a number another thread has just been given.
  void reset(int fd = -1) noexcept {
    int old = std::exchange(fd_, fd);
    if (old >= 0) ::close(old);
  }

 private:
  int fd_ = -1;
};

// Both ends of a pipe (`first` reads, `second` writes) or of a socket pair.
struct FdPair {
  UniqueFd first;
  UniqueFd second;
};

// open(2) with O_CLOEXEC always added.
Result<UniqueFd> open_fd(const std::filesystem::path& path, int flags, mode_t mode = 0);
// A close-on-exec pipe; `extra_flags` may add O_NONBLOCK.
Result<FdPair> make_pipe(int extra_flags = 0);
// A close-on-exec connected pair of Unix stream sockets.
Result<FdPair> make_socket_pair();
// A close-on-exec duplicate of `fd`, numbered `lowest` or above (3 keeps it
// off the standard streams' numbers even while they are closed).
Result<UniqueFd> duplicate_fd(int fd, int lowest = 0);

// Opens each closed standard descriptor (0, 1, 2) on /dev/null, so that no
// file or socket the program opens later takes its number and receives what
// was meant for a standard stream. Called first thing in main. The null device
// is opened against the stream's direction (an output for reading, the input
// for writing): using the stream then fails as it did while it was closed,
// so a closed output is still reported rather than silently dropped.
Status occupy_standard_descriptors();

// Wakes a thread that waits in poll: the waiter polls `fd()` for input
// beside its own descriptors, another thread calls `wake()`.
class WakeFd {
 public:
  static Result<WakeFd> create();
  int fd() const { return fd_.get(); }
  void wake() const;
  // Consumes pending wake-ups.
  void drain() const;

 private:
  explicit WakeFd(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace orvane_core::base
