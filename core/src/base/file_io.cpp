/*
 * Low-level file reading and writing over raw descriptors. write_all and read_all loop until the
 * whole buffer has been written or end of file is reached. read_regular_file accepts only regular
 * files and records their permission bits, and read_utf8_file adds a UTF-8 check on top of it.
 * replace_file writes a temporary file, syncs it and renames it over the target. It refuses to
 * replace an entry that check_own_entry rejects, and it deletes the temporary on any failure.
 */
#include "orvane_core/base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "orvane_core/base/fd.h"
#include "orvane_core/base/own_file.h"
#include "orvane_core/base/unicode.h"

namespace orvane_core::base {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the buffer, so the loop drops what was written and writes the
    // rest.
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
    // The size is checked before appending, so exactly `limit` bytes are accepted and one more
    // fails. Chunks read before the failure stay in `out`.
    if (taken > limit) return fail(ErrorKind::FileTooLarge, fmt::format("the file is larger than {} bytes", limit));
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace orvane_core::base

namespace orvane_core::base {

Result<FileContents> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOCTTY keeps a terminal from becoming
  // the controlling one. Whatever the path turns out to be is rejected by the type checks below.
  Result<UniqueFd> fd = open_fd(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return fail(std::move(fd).error());
  struct stat st {};
  // The descriptor is checked with fstat, not the path, so the type and mode are those of the file
  // that is actually read.
  if (::fstat(fd->get(), &st) != 0) return fail_last_os();
  if (S_ISDIR(st.st_mode)) return fail_os(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(ErrorKind::InvalidInput, "not a regular file");
  FileContents out;
  // Keeps the permission and the set-id/sticky bits and drops the file-type bits.
  out.permissions = st.st_mode & 07777;
  ORVANE_TRY(read_all(fd->get(), out.bytes, limit));
  return out;
}

Result<FileContents> read_utf8_file(const std::filesystem::path& path, std::size_t limit) {
  Result<FileContents> file = read_regular_file(path, limit);
  // A failed read is passed through unchanged; only a successful read is checked for UTF-8.
  if (file && !unicode::is_valid_utf8(file->bytes)) {
    return fail(ErrorKind::InvalidData, "stream did not contain valid UTF-8");
  }
  return file;
}

Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temporary, std::string_view bytes,
                    mode_t create_mode, std::optional<mode_t> final_mode) {
  // The rename would put a link or another user's file out of the way
  // unseen; such a target stays. A directory fails the rename by itself.
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode)) ORVANE_TRY(check_own_entry(target));
  Result<UniqueFd> file = create_own_file(temporary, create_mode);
  if (!file && file.error().os_code() == EEXIST) {
    // A file left under the temporary name, or a link planted there, is
    // never written through: it goes (a link's target stays as it is), and
    // the temporary is made afresh.
    ::unlink(temporary.c_str());
    file = create_own_file(temporary, create_mode);
  }
  if (!file) return fail(std::move(file).error());
  Status status = write_all(file->get(), bytes);
  // Status stays successful only while every step succeeds. Once one step fails, the later ones
  // are skipped and only the cleanup runs.
  if (status && final_mode && ::fchmod(file->get(), *final_mode) != 0) status = fail_last_os();
  if (status) {
    while (::fsync(file->get()) != 0 && errno == EINTR) {
    }
  }
  // The temporary is closed before the rename, so the target never names a file that is still open
  // here for writing.
  file->reset();
  // On one filesystem the rename swaps the target for the new contents in one step, so readers see
  // either the old file or the whole new one.
  if (status && ::rename(temporary.c_str(), target.c_str()) != 0) status = fail_last_os();
  // Any failure, including a failed rename, removes the temporary so that no partial file is left
  // behind.
  if (!status) ::unlink(temporary.c_str());
  return status;
}

}  // namespace orvane_core::base
