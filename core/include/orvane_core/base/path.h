#pragma once
// Paths are the platform's byte strings; these helpers show them to people.

#include <filesystem>
#include <string>

namespace orvane_core::base {

// The path as text, every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace orvane_core::base
