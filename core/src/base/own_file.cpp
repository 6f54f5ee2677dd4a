/*
 * Checks files the process owns before opening, creating or removing them. Each entry point first
 * has check_private_dir examine the containing directory, which must belong to the effective user
 * or root and must not be writable by every user unless its sticky bit is set. judge then refuses
 * symbolic links, other file types (sockets only where the caller allows them), entries owned by
 * another user, and files with more than one hard link. Every refusal is a PermissionDenied error
 * that names the path through display_path.
 */
#include "orvane_core/base/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "orvane_core/base/path.h"

namespace orvane_core::base {
namespace fs = std::filesystem;

namespace {

fs::path directory_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

tl::unexpected<Error> leave_alone(const fs::path& path, std::string why) {
  return fail(ErrorKind::PermissionDenied, fmt::format("leaving {} alone: {}", display_path(path), why));
}

Status judge(const fs::path& path, const struct stat& st, bool socket_ok) {
  if (S_ISLNK(st.st_mode)) return leave_alone(path, "it is a symbolic link");
  if (!S_ISREG(st.st_mode) && !(socket_ok && S_ISSOCK(st.st_mode))) {
    return leave_alone(path, socket_ok ? "it is neither a regular file nor a socket" : "it is not a regular file");
  }
  if (st.st_uid != ::geteuid()) return leave_alone(path, fmt::format("it belongs to user {}", st.st_uid));
  // Another name for the same file, anywhere on the file system, would be
  // written or emptied along with it.
  if (st.st_nlink != 1) return leave_alone(path, fmt::format("it has {} hard links", st.st_nlink));
  return {};
}

}  // namespace

Status check_private_dir(const fs::path& dir) {
  struct stat st {};
  // A directory that cannot be examined passes this check.
  if (::stat(dir.c_str(), &st) != 0) return {};
  const unsigned mode = st.st_mode & 07777;
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    return fail(ErrorKind::PermissionDenied, fmt::format("refusing to write in {}: it belongs to user {} (mode {:04o})",
                                                         display_path(dir), st.st_uid, mode));
  }
  // A world-writable directory with the sticky bit, such as mode 1777, passes, because other users
  // cannot remove or rename this user's entries there.
  if ((mode & S_IWOTH) && !(mode & S_ISVTX)) {
    return fail(
        ErrorKind::PermissionDenied,
        fmt::format("refusing to write in {}: every user may write to it (mode {:04o})", display_path(dir), mode));
  }
  return {};
}

Status check_own_entry(const fs::path& path, bool socket_ok) {
  struct stat st {};
  // A missing entry is accepted; any other lstat failure is returned as the OS error.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Status{} : Status(fail_last_os());
  return judge(path, st, socket_ok);
}

Result<UniqueFd> open_own_file(const fs::path& path, int flags) {
  ORVANE_TRY(check_private_dir(directory_of(path)));
  // Judged by name first for a plain message (a FIFO would otherwise fail the
  // open with ENXIO), then again as opened, in case the name changed between.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail_last_os();
  ORVANE_TRY(judge(path, st, false));
  // O_CREAT is stripped so this never creates a file. O_NOFOLLOW makes a symlink swapped in after
  // the lstat fail with ELOOP, which is reported as the same symlink refusal.
  Result<UniqueFd> fd = open_fd(path, (flags & ~O_CREAT) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd) return fd.error().os_code() == ELOOP ? leave_alone(path, "it is a symbolic link") : fail(fd.error());
  if (::fstat(fd->get(), &st) != 0) return fail_last_os();
  ORVANE_TRY(judge(path, st, false));
  return fd;
}

Result<UniqueFd> create_own_file(const fs::path& path, mode_t mode) {
  ORVANE_TRY(check_private_dir(directory_of(path)));
  // O_EXCL together with O_NOFOLLOW makes any existing name, a symbolic link included, fail the
  // open instead of being reused.
  return open_fd(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

Status remove_own_file(const fs::path& path, bool socket_ok) {
  ORVANE_TRY(check_private_dir(directory_of(path)));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Status{} : Status(fail_last_os());
  ORVANE_TRY(judge(path, st, socket_ok));
  // ENOENT here means the entry went away after the lstat, which counts as removed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail_last_os();
  return {};
}

}  // namespace orvane_core::base
