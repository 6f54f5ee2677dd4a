#pragma once
// Finding a companion program: beside this program's own executable, then
// on PATH. Only looks; starts nothing.

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvane::lookup {

// Symbolic links are followed; any failure to look counts as no file.
bool regular_file_at(const std::filesystem::path& path);

// Which candidates count; by default any regular file.
using Accept = bool (*)(const std::filesystem::path& path);

// `name` in the directory of the running executable, else in each PATH entry
// in order (an empty entry is the working directory); the first that
// `accept` takes.
std::optional<std::filesystem::path> beside_self_or_on_path(std::string_view name, Accept accept = regular_file_at);

}  // namespace orvane::lookup
