#pragma once
// File-system steps of verification and install.

#include <filesystem>
#include <string>

#include "system/message.h"

namespace orvane_updater::system {

// The whole file; the error is the bare operating-system error.
Result<std::string> read_file(const std::filesystem::path& path);
// The same, refusing text that is not UTF-8.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// Removes whatever is at the path, a directory with everything in it, without
// ever following a symbolic link: a link is removed, not what it points to.
Status remove_path(const std::filesystem::path& path);

// Flushes the file and the directory entry naming it to disk.
Status sync_file_and_directory(const std::filesystem::path& path);

// Appends the message and a line feed to the log, creating the log's
// directory when missing. Failures are ignored.
void log_line(const std::filesystem::path& log_path, const std::string& message);

}  // namespace orvane_updater::system
