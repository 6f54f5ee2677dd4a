#pragma once
// The server seat: the running server holds an exclusive flock lock on
// daemon.lock in its configuration directory, and the file holds its pid.
// The client only asks who holds it and empties a record nobody holds.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace orvane_core::daemon::singleton {

inline constexpr const char* LOCK_FILE_NAME = "daemon.lock";
inline constexpr std::chrono::milliseconds CLEAR_LOCK_WAIT{500};
inline constexpr std::chrono::milliseconds CLEAR_LOCK_RETRY{10};

// The seat as its lock tells it: held while another open file holds the
// lock exclusively. A server locks the seat before it writes its pid, so the
// pid read from the file may still be the last holder's, or none yet.
struct Holder {
  std::optional<std::uint32_t> pid;  // as recorded: 2 or more, when there is one
};

// None when the seat is free, the file is missing or is not a regular file (a
// symbolic link included).
std::optional<Holder> holder(const std::filesystem::path& config_dir);

// The pid daemon.lock records while the seat is held; none when it is free
// or names no pid of 2 or more.
std::optional<std::uint32_t> holder_pid(const std::filesystem::path& config_dir);
std::optional<std::uint32_t> holder_pid();

// Empties daemon.lock once its exclusive lock can be had within `wait`; never
// creates or removes the file. Only a singly linked regular file of ours,
// not reached through a link, in a directory no other user may write to is
// emptied; anything else is left and logged.
void clear_record_if_free(const std::filesystem::path& config_dir, std::chrono::milliseconds wait = CLEAR_LOCK_WAIT);
void clear_record_if_free();

// Runs `act` while holding the seat's lock, so that no server can take the
// seat meanwhile; false, without running it, when the seat is held. With no
// daemon.lock of ours to lock, `act` runs unguarded.
bool while_free(const std::filesystem::path& config_dir, const std::function<void()>& act);

}  // namespace orvane_core::daemon::singleton
