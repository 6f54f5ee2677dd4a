#pragma once
// Files a program changes in a directory of its user's (the server seat's
// records, kept copies of a corrupt settings file, the update outcome): a
// final symbolic link is never followed, only the user's own regular files
// with a single link are written, truncated or removed, and nothing at all is
// changed in a directory that another user owns or that every user may write
// to. Whatever fails these checks is left as it is, and the error says why.

#include <sys/types.h>

#include <filesystem>

#include "orvane_core/base/error.h"
#include "orvane_core/base/fd.h"

namespace orvane_core::base {

// Refuses a directory owned by another user (root aside) and one that every
// user may write to without the sticky bit; the message names the directory
// and its mode. A directory that cannot be looked at passes: whatever is then
// done in it fails on its own.
Status check_private_dir(const std::filesystem::path& dir);

// Passes when nothing is at `path`, or a singly linked regular file (with
// `socket_ok`, also a socket) that belongs to us; a symbolic link is judged as
// itself.
Status check_own_entry(const std::filesystem::path& path, bool socket_ok = false);

// Opens an existing regular file of ours in a private directory, with `flags`
// (O_CREAT aside) plus close-on-exec, non-blocking and without following a
// final link. A missing file fails with the system's error.
Result<UniqueFd> open_own_file(const std::filesystem::path& path, int flags);

// Creates `path` exclusively in a private directory, never through a link.
Result<UniqueFd> create_own_file(const std::filesystem::path& path, mode_t mode);

// Removes a regular file (with `socket_ok`, also a socket) of ours from a
// private directory; nothing there is success.
Status remove_own_file(const std::filesystem::path& path, bool socket_ok = false);

}  // namespace orvane_core::base
