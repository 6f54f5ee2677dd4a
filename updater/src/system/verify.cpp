/*
 * Verifies a staged image in two steps: `verify_archive` hashes it as a stream and checks the
 * digest against the asset's line in the checksums file, then `verify_update` checks the type-2
 * marker, makes the image executable, and runs its own extraction mode into the stage directory to
 * read the version from its desktop entry and to see that it carries an updater. `extract_entry`
 * clears the stage's extraction root before every run, so the desktop entry and updater are each
 * found fresh from one extraction. The image must be marked executable before any extraction,
 * which is why `verify_update` sets the mode first.
 */
#include "system/verify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "orvane_core/base/fd.h"
#include "orvane_core/base/path.h"
#include "orvane_core/base/process.h"
#include "orvane_core/base/unicode.h"
#include "orvane_core/daemon/install/checksums.h"
#include "system/files.h"

namespace orvane_updater::system {

namespace fs = std::filesystem;
namespace checksums = orvane_core::daemon::install::checksums;
using orvane_core::base::display_path;
using orvane_core::base::UniqueFd;

namespace {

// Entry paths inside the image, as passed to its extraction mode and found under the extraction
// root.
const char DESKTOP_ENTRY[] = "usr/share/applications/orvane.desktop";
const char UPDATER_ENTRY[] = "usr/bin/orvane-updater";
const char VERSION_KEY[] = "X-AppImage-Version=";
const char EXTRACTING[] = "extracting from the staged AppImage";

// Large enough that a read costs little next to hashing it, small enough to
// stay in the processor's cache.
constexpr std::size_t HASH_CHUNK = 256 * 1024;

// A release lists a handful of files; a checksums file or desktop entry past
// this is not one.
constexpr std::size_t TEXT_FILE_LIMIT = 1024 * 1024;

// The image is hashed as a stream, so its size never decides how much memory
// the updater takes.
Result<checksums::Digest> hash_file(const fs::path& path) {
  // Opening through the regular-file check means a FIFO or device at the image path is refused
  // rather than read without end.
  ORVANE_TRY_ASSIGN(UniqueFd fd, open_regular_file(path));
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<char> buffer(HASH_CHUNK);
  checksums::Sha256 hasher;
  for (;;) {
    // Reads are retried on EINTR; any other read error ends the hash with the system error.
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return orvane_core::base::fail_last_os();
    }
    // End of file: the digest covers exactly the bytes read, so an empty file still yields the
    // digest of no data.
    if (got == 0) return hasher.finish();
    hasher.update(buffer.data(), static_cast<std::size_t>(got));
  }
}

// The extraction child runs with the stage directory as its working directory, so a relative image
// path would otherwise resolve against the stage instead of where the caller meant.
Result<fs::path> make_absolute(const fs::path& path) {
  if (path.empty()) {
    return orvane_core::base::fail(orvane_core::base::ErrorKind::InvalidInput, "cannot make an empty path absolute");
  }
  if (path.is_absolute()) return path;
  std::error_code error;
  fs::path current = fs::current_path(error);
  if (error) return orvane_core::base::fail_os(error.value());
  return current / path;
}

// The value of the first line that begins with the version key, trimmed.
std::string_view version_of(std::string_view desktop_entry) {
  const std::string_view key = VERSION_KEY;
  while (!desktop_entry.empty()) {
    const std::size_t end = desktop_entry.find('\n');
    std::string_view line = desktop_entry.substr(0, end);
    // Advances past the newline; a last line without one consumes the rest and ends the loop.
    desktop_entry.remove_prefix(end == std::string_view::npos ? desktop_entry.size() : end + 1);
    // A carriage return is stripped only from a line that ended with a newline, so
    // "X-AppImage-Version= 2.0.0\r\n" yields "2.0.0" after the trim.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only a line that begins with the key matches; a key further along a line does not count.
    if (line.substr(0, key.size()) == key) return orvane_core::base::unicode::trim(line.substr(key.size()));
  }
  return {};
}

}  // namespace

Status verify_archive(const fs::path& image, const fs::path& checksums_file, const std::string& asset_name) {
  const Result<checksums::Digest> digest = hash_file(image);
  if (!digest) return failure_in("reading " + display_path(image), digest.error());
  const Result<std::string> text = read_utf8_file(checksums_file, TEXT_FILE_LIMIT);
  if (!text) {
    return failure_in("reading " + display_path(checksums_file), text.error());
  }
  const checksums::ChecksumResult<void> verified = checksums::verify_digest(*text, asset_name, *digest);
  if (!verified) return failure(verified.error().message());
  return {};
}

Status verify_update(const fs::path& image, const fs::path& stage_dir, const std::string& expected_version) {
  // One read of at most 16 bytes; a shorter file leaves fewer, and the marker check needs at least
  // 11.
  unsigned char head[16];
  ssize_t got = -1;
  {
    Result<UniqueFd> fd = open_regular_file(image);
    if (!fd) return failure_in("reading " + display_path(image), fd.error());
    got = ::read(fd->get(), head, sizeof head);
    if (got < 0) return os_failure("reading " + display_path(image), errno);
  }
  // Bytes 0 to 3 are the ELF magic, bytes 8 to 10 the AppImage marker whose last byte gives type
  // 2.
  const bool type_2 = got >= 11 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' &&
                      head[8] == 'A' && head[9] == 'I' && head[10] == 2;
  if (!type_2) return failure(display_path(image) + " is not a type-2 AppImage");

  struct stat info {};
  if (::stat(image.c_str(), &info) != 0) return os_failure("reading the mode of " + display_path(image), errno);
  // The image's extraction mode is run as a program below, so it needs execute permission for
  // everyone; the other mode bits are kept.
  if (::chmod(image.c_str(), (info.st_mode & 07777) | 0755) != 0) {
    return os_failure("marking " + display_path(image) + " executable", errno);
  }

  const Result<fs::path> desktop = extract_entry(image, stage_dir, DESKTOP_ENTRY);
  if (!desktop) return tl::unexpected<Error>(desktop.error());
  const Result<std::string> text = read_utf8_file(*desktop, TEXT_FILE_LIMIT);
  if (!text) return failure_in("reading " + display_path(*desktop), text.error());

  const std::string_view version = version_of(*text);
  if (version.empty()) return failure(std::string("the staged AppImage's desktop entry carries no ") + VERSION_KEY);
  // The comparison is exact after trimming: "2.0" does not match an expected "2.0.0".
  if (version != expected_version) {
    return failure("the staged AppImage reports version " + std::string(version) + ", expected " + expected_version);
  }

  // Only that the updater can be extracted as a regular file matters; its path is not used.
  const Result<fs::path> updater = extract_entry(image, stage_dir, UPDATER_ENTRY);
  if (!updater) return tl::unexpected<Error>(updater.error());
  return {};
}

Result<fs::path> extract_entry(const fs::path& image, const fs::path& stage_dir, const std::string& entry) {
  const Result<fs::path> program = make_absolute(image);
  if (!program) {
    return failure_in("resolving " + display_path(image), program.error());
  }

  // What an earlier extraction left behind must not pass for this image's
  // entries, and a link planted there must not be written through.
  const fs::path extracted_root = stage_dir / "squashfs-root";
  if (const Status cleared = remove_path(extracted_root); !cleared) {
    return failure_in("removing " + display_path(extracted_root), cleared.error());
  }

  orvane_core::base::SpawnSpec setup;
  setup.program = *program;
  // The image is asked to extract just this one entry.
  setup.args = {"--appimage-extract", entry};
  // The extraction writes its root under the working directory, which puts it in the stage.
  setup.working_dir = stage_dir;
  // Standard error is captured so that a failed extraction reports the image's own message.
  setup.err = orvane_core::base::Stdio::pipe();
  Result<orvane_core::base::Child> child = orvane_core::base::spawn(setup);
  if (!child) return failure_in(EXTRACTING, child.error());
  const Result<orvane_core::base::Collected> done = orvane_core::base::collect(*child);
  if (!done) return failure_in(EXTRACTING, done.error());
  // Killed by a signal counts as failure just as a non-zero exit does.
  if (!WIFEXITED(done->status) || WEXITSTATUS(done->status) != 0) {
    const std::string text = orvane_core::base::unicode::to_utf8_lossy(done->err);
    return failure(std::string(EXTRACTING) + ": " + std::string(orvane_core::base::unicode::trim(text)));
  }

  fs::path extracted = extracted_root / entry;
  struct stat info {};
  // A missing entry or one that is not a regular file is refused under the same message.
  if (::stat(extracted.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return failure("the staged AppImage carries no " + entry);
  }
  return extracted;
}

}  // namespace orvane_updater::system
