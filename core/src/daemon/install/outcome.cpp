#include "orvane_core/daemon/install/outcome.h"

#include "orvane_core/base/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "orvane_core/base/fd.h"
#include "orvane_core/base/json_write.h"
#include "orvane_core/base/unicode.h"

namespace orvane_core::daemon::install::outcome {

namespace fs = std::filesystem;

std::string to_json(const UpdateOutcome& outcome) {
  std::string out = "{\"version\":";
  base::json::write_string(out, outcome.version);
  out += outcome.ok ? ",\"ok\":true" : ",\"ok\":false";
  if (outcome.detail) {
    out += ",\"detail\":";
    base::json::write_string(out, *outcome.detail);
  }
  out += '}';
  return out;
}

fs::path temporary_path(const fs::path& target, long pid) {
  std::string_view text = target.native();
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);

  std::string_view parent;
  std::string_view last = text;
  bool has_parent = true;
  if (text == "/") {
    has_parent = false;
    last = {};
  } else if (const std::size_t slash = text.rfind('/'); slash != std::string_view::npos) {
    parent = slash == 0 ? text.substr(0, 1) : text.substr(0, slash);
    last = text.substr(slash + 1);
  }
  const bool ordinary = !last.empty() && last != "." && last != ".." && base::unicode::is_valid_utf8(last);
  std::string name = ".";
  name += ordinary ? last : std::string_view("out");
  name += ".tmp.";
  name += std::to_string(pid);

  if (!has_parent) return fs::path(".") / name;
  if (parent.empty()) return fs::path(name);
  return fs::path(std::string(parent)) / name;
}

base::Status write_outcome(const fs::path& target, const UpdateOutcome& outcome) {
  const std::string bytes = to_json(outcome);
  const fs::path temporary = temporary_path(target, static_cast<long>(::getpid()));

  // A file left under this name by an earlier run with the same process id,
  // or a link planted there, must never be written through: start afresh.
  ::unlink(temporary.c_str());
  base::UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return base::fail_last_os();

  if (base::Status written = base::write_all(file.get(), bytes); !written) {
    file.reset();
    ::unlink(temporary.c_str());
    return written;
  }
  while (::fsync(file.get()) != 0 && errno == EINTR) {
  }
  file.reset();

  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int rename_error = errno;
    ::unlink(temporary.c_str());
    return base::fail_os(rename_error);
  }
  return {};
}

}  // namespace orvane_core::daemon::install::outcome
