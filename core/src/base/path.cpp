/*
 * Turns a path's native bytes into UTF-8, replacing invalid sequences lossily.
 */
#include "orvane_core/base/path.h"

#include "orvane_core/base/unicode.h"

namespace orvane_core::base {

std::string display_path(const std::filesystem::path& path) { return unicode::to_utf8_lossy(path.native()); }

}  // namespace orvane_core::base
