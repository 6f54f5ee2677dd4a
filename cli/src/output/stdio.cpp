/*
 * Writes to standard output under one process-wide mutex, so two writers never interleave their
 * bytes. A failed write ends the process at once through _exit, and never returns to the caller.
 */
#include "output/stdio.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "orvane_core/base/error.h"
#include "orvane_core/base/file_io.h"
#include "output/warn.h"

namespace orvane::stdio {
namespace {

std::mutex& stdout_lock() {
  static std::mutex lock;
  return lock;
}

[[noreturn]] void end_on_write_error(const orvane_core::base::Error& error) {
  // EPIPE means the reader went away, which is not an error of ours: exit quietly with status 0.
  if (error.os_code() == EPIPE) _exit(0);
  warn("writing to stdout: " + error.to_string());
  _exit(1);
}

}  // namespace

void out(std::string_view bytes) {
  std::lock_guard guard(stdout_lock());
  // Nothing is buffered in user space, so the write is also the flush.
  if (auto written = orvane_core::base::write_all(STDOUT_FILENO, bytes); !written) end_on_write_error(written.error());
}

void line(std::string_view text) {
  // Above 64 KiB the text and its line feed go out as two writes under one lock, so they stay
  // together without the text being copied.
  constexpr std::size_t COPIED_UP_TO = 64 << 10;
  if (text.size() > COPIED_UP_TO) {
    std::lock_guard guard(stdout_lock());
    for (std::string_view part : {text, std::string_view("\n")}) {
      if (auto written = orvane_core::base::write_all(STDOUT_FILENO, part); !written) {
        end_on_write_error(written.error());
      }
    }
    return;
  }
  std::string whole;
  whole.reserve(text.size() + 1);
  whole += text;
  whole += '\n';
  out(whole);
}

}  // namespace orvane::stdio
