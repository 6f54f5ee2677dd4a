#pragma once
// daemon.pid: the process id the running server records in its
// configuration directory. The client reads and removes it, never writes it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvane_core::daemon::pidfile {

inline constexpr const char* PID_FILE_NAME = "daemon.pid";
// More than this is no pid record; the cap keeps a stray large file from
// being read whole.
inline constexpr std::size_t PID_TEXT_LIMIT = 1024;

// UTF-8 text, Unicode white space trimmed, then a pid as parse_number takes it.
std::optional<std::uint32_t> parse(std::string_view bytes);
// An unsigned 32-bit decimal number with an optional leading "+" and nothing
// else, as a pid is written in daemon.pid and on the updater's command line.
std::optional<std::uint32_t> parse_number(std::string_view text);

// The pid a regular file holds, read without blocking; a FIFO, a device or
// an oversized file hold none.
std::optional<std::uint32_t> read_at(const std::filesystem::path& file);

// daemon.pid of the configuration directory; none when there is no
// directory or the file holds no pid.
std::optional<std::uint32_t> read(const std::filesystem::path& config_dir);
std::optional<std::uint32_t> read();

// Deletes daemon.pid when it is a singly linked regular file of ours in a
// private directory; anything else is left and logged, and its absence
// ignored.
void remove(const std::filesystem::path& config_dir);
void remove();

}  // namespace orvane_core::daemon::pidfile
