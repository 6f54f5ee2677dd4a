#pragma once
// Whole reads and writes on descriptors and files, retried across signals and
// short transfers, always with a cap on what is read.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvane_core/base/error.h"

namespace orvane_core::base {

// Writes every byte; a write that takes none fails with WriteZero
// "failed to write whole buffer".
Status write_all(int fd, std::string_view bytes);

// Appends everything up to the end of the file to `out`. More than `limit`
// bytes in all fails with FileTooLarge "the file is larger than N bytes".
Status read_all(int fd, std::string& out, std::size_t limit = static_cast<std::size_t>(-1));

struct FileContents {
  std::string bytes;
  mode_t permissions = 0;  // the file's permission bits
};

// The whole of a regular file, at most `limit` bytes. Opening does not block,
// so a FIFO or device in the file's place is refused ("not a regular file")
// instead of waited on; a directory fails with EISDIR's error.
Result<FileContents> read_regular_file(const std::filesystem::path& path, std::size_t limit);

// The same, and the bytes must be UTF-8: InvalidData "stream did not contain
// valid UTF-8" otherwise.
Result<FileContents> read_utf8_file(const std::filesystem::path& path, std::size_t limit);

// Replaces `target` by one rename of `temporary`, a fresh file written with
// `bytes` and synced. The temporary is created exclusively without following
// a link (a stale one is removed first) with mode `create_mode`, then
// given `final_mode` when one is set; it is removed again on every failure.
// Refused, with nothing changed, in a directory others may write to or own,
// and when `target` is a link, another user's file or a special file.
Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temporary, std::string_view bytes,
                    mode_t create_mode, std::optional<mode_t> final_mode = std::nullopt);

}  // namespace orvane_core::base
