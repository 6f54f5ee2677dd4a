#pragma once
// File-system steps of verification and install.

#include <cstddef>
#include <filesystem>
#include <string>

#include "orvane_core/base/fd.h"
#include "system/message.h"

namespace orvane_updater::system {

// The whole of a regular file of at most `limit` bytes, refusing text that is
// not UTF-8; the error is the bare cause.
Result<std::string> read_utf8_file(const std::filesystem::path& path, std::size_t limit);

// Opens a regular file for reading without blocking on a FIFO or device: any
// other kind of file is refused with "not a regular file".
Result<orvane_core::base::UniqueFd> open_regular_file(const std::filesystem::path& path);

// Refuses a path that is a symbolic link or a directory before anything is
// moved: "<what> <path> is a symbolic link" / "… is a directory". A missing
// path passes.
Status check_plain_file(const std::string& what, const std::filesystem::path& path);

// Removes whatever is at the path, a directory with everything in it, without
// ever following a symbolic link: a link is removed, not what it points to.
Status remove_path(const std::filesystem::path& path);

// Flushes the file and the directory entry naming it to disk.
Status sync_file_and_directory(const std::filesystem::path& path);

// Holds the stage directory, until the descriptor is dropped, against every
// other verify or install of it. Empty when the directory does not exist:
// there is nothing to share then, and the steps that need it say so. While
// another run holds it the error has the kind WouldBlock and reads "another
// update is in progress in <dir>".
Result<orvane_core::base::UniqueFd> lock_stage(const std::filesystem::path& stage_dir);

// Appends the message and a line feed to the log, creating the log's
// directory when missing. Failures are ignored.
void log_line(const std::filesystem::path& log_path, const std::string& message);

}  // namespace orvane_updater::system
