#pragma once
// The journal: one line per frame the stand-in received, so tests can check
// what a client sent.

#include <filesystem>
#include <optional>
#include <string_view>

namespace standin {

void open_journal(const std::optional<std::filesystem::path>& path);
// Appends `line` and a newline; nothing without a journal.
void journal(std::string_view line);

}  // namespace standin
