/*
 * Keeps one process-wide append-only file; journal writes each line and its newline under a mutex,
 * and does nothing until open_journal has succeeded.
 */
#include "journal.h"

#include <fcntl.h>

#include <mutex>
#include <string>

#include "orvane_core/base/fd.h"
#include "orvane_core/base/file_io.h"

namespace standin {
namespace {

std::mutex lock;
orvane_core::base::UniqueFd file;

}  // namespace

void open_journal(const std::optional<std::filesystem::path>& path) {
  if (!path) return;
  auto fd = orvane_core::base::open_fd(*path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  // A failed open is silent and leaves the journal off.
  if (fd) file = std::move(*fd);
}

void journal(std::string_view line) {
  std::lock_guard guard(lock);
  if (!file) return;
  std::string text(line);
  text += '\n';
  (void)orvane_core::base::write_all(file.get(), text);
}

}  // namespace standin
