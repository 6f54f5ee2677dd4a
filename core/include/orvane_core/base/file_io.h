#pragma once
// Whole reads and writes on a descriptor, retried across signals and short
// transfers.

#include <cstddef>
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

}  // namespace orvane_core::base
