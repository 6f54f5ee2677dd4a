/*
 * File-system helpers for the updater: opening only regular files, refusing links and directories
 * found by lstat, removing whole trees without following symbolic links, flushing a file and its
 * directory to disk, taking an exclusive non-blocking lock on the stage directory, and appending
 * to a log without ever reporting failure to the caller. Errors come back as Status or Result
 * carrying the operating-system error unless a message is built here.
 */
#include "system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

#include "orvane_core/base/fd.h"
#include "orvane_core/base/file_io.h"
#include "orvane_core/base/path.h"
#include "orvane_core/base/unicode.h"

namespace orvane_updater::system {

namespace fs = std::filesystem;
using orvane_core::base::UniqueFd;

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

Status fsync_path(const fs::path& path, int flags) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
  if (!fd) return orvane_core::base::fail_last_os();
  while (::fsync(fd.get()) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot sync a directory; there is nothing to flush then.
    if ((flags & O_DIRECTORY) != 0 && (errno == EINVAL || errno == EROFS)) break;
    return orvane_core::base::fail_last_os();
  }
  return {};
}

// Removes `name` in the directory `parent` (a descriptor, or AT_FDCWD with a
// whole path). Each directory is opened with O_NOFOLLOW and walked through its
// descriptor, so a link swapped in along the way is removed, never entered.
Status remove_tree_at(int parent, const char* name) {
  UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // ENOTDIR means a non-directory and ELOOP a symbolic link refused by O_NOFOLLOW; either is
    // unlinked as a single entry.
    if (errno == ENOTDIR || errno == ELOOP) {
      if (::unlinkat(parent, name, 0) != 0) return orvane_core::base::fail_last_os();
      return {};
    }
    return orvane_core::base::fail_last_os();
  }
  DirHandle dir(::fdopendir(fd.get()));
  if (!dir) return orvane_core::base::fail_last_os();
  // On success the DIR stream owns the descriptor and closes it, so the UniqueFd must let go of
  // it.
  fd.release();

  Status result;
  // readdir returns null both at the end and on error; errno is cleared before each call so only a
  // real error leaves it set.
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    bool directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      // A failed fstatat counts as not a directory, so unlinkat is tried and reports the error.
      directory = ::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISDIR(info.st_mode);
    }
    Status removed = directory ? remove_tree_at(::dirfd(dir.get()), entry->d_name)
                               : (::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0
                                      ? Status{}
                                      : Status{orvane_core::base::fail_last_os()});
    // Only the first error is kept; removal goes on with the other entries.
    if (!removed && result) result = std::move(removed);
    errno = 0;
  }
  if (errno != 0 && result) result = orvane_core::base::fail_last_os();
  dir.reset();
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && result) result = orvane_core::base::fail_last_os();
  return result;
}

}  // namespace

Result<std::string> read_utf8_file(const fs::path& path, std::size_t limit) {
  ORVANE_TRY_ASSIGN(orvane_core::base::FileContents file, orvane_core::base::read_utf8_file(path, limit));
  return std::move(file.bytes);
}

Result<UniqueFd> open_regular_file(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling terminal; the type is then checked on the open
  // descriptor, so it is the file actually opened.
  ORVANE_TRY_ASSIGN(UniqueFd fd, orvane_core::base::open_fd(path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return orvane_core::base::fail_last_os();
  if (S_ISDIR(info.st_mode)) return orvane_core::base::fail_os(EISDIR);
  if (!S_ISREG(info.st_mode))
    return orvane_core::base::fail(orvane_core::base::ErrorKind::InvalidInput, "not a regular file");
  return fd;
}

Status check_plain_file(const std::string& what, const fs::path& path) {
  struct stat info {};
  // A path that does not exist, or cannot be examined, passes: only an existing link or directory
  // is refused.
  if (::lstat(path.c_str(), &info) != 0) return {};
  const std::string shown = what + " " + orvane_core::base::display_path(path);
  if (S_ISLNK(info.st_mode)) return failure(shown + " is a symbolic link");
  if (S_ISDIR(info.st_mode)) return failure(shown + " is a directory");
  return {};
}

Status remove_path(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    // Below something that is not a directory nothing can exist either.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return orvane_core::base::fail_last_os();
  }
  // lstat does not follow links, so a link to a directory is unlinked itself rather than emptied.
  if (S_ISDIR(info.st_mode)) return remove_tree_at(AT_FDCWD, path.c_str());
  if (::unlink(path.c_str()) != 0) return orvane_core::base::fail_last_os();
  return {};
}

Status sync_file_and_directory(const fs::path& path) {
  ORVANE_TRY(fsync_path(path, 0));
  const fs::path parent = path.parent_path();
  // A bare file name has an empty parent, so the current directory is synced; for example
  // "app.AppImage" syncs ".".
  return fsync_path(parent.empty() ? fs::path(".") : parent, O_DIRECTORY);
}

Result<UniqueFd> lock_stage(const fs::path& stage_dir) {
  const std::string shown = orvane_core::base::display_path(stage_dir);
  // The lock sits on the directory itself, so taking it creates nothing there.
  Result<UniqueFd> dir = orvane_core::base::open_fd(stage_dir, O_RDONLY | O_DIRECTORY);
  if (!dir) {
    // A missing stage has nothing to guard: an empty descriptor is returned and no lock is held.
    if (dir.error().os_code() == ENOENT) return UniqueFd();
    return failure_in("locking the stage directory " + shown, dir.error());
  }
  while (::flock(dir->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      return tl::unexpected<Error>(
          Error(orvane_core::base::ErrorKind::WouldBlock, "another update is in progress in " + shown));
    }
    return os_failure("locking the stage directory " + shown, errno);
  }
  // The flock lasts as long as the returned descriptor stays open.
  return dir;
}

void log_line(const fs::path& log_path, const std::string& message) {
  if (const fs::path parent = log_path.parent_path(); !parent.empty()) {
    std::error_code ignored;
    fs::create_directories(parent, ignored);
  }
  // Never through a link, and never waiting on a FIFO: the log must be a
  // plain file of its own.
  UniqueFd fd(::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  // Logging is best effort: a failed open, a file that is not regular or a failed write is
  // silently ignored.
  if (!fd) return;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  (void)orvane_core::base::write_all(fd.get(), message + "\n");
}

}  // namespace orvane_updater::system
