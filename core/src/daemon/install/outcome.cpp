/*
 * Writes an update outcome as a small JSON object holding version, ok and an optional detail. The
 * target file is replaced through a temporary file in the same directory, named from the target's
 * last component and the process id.
 */
#include "orvane_core/daemon/install/outcome.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "orvane_core/base/fd.h"
#include "orvane_core/base/file_io.h"
#include "orvane_core/base/json_write.h"
#include "orvane_core/base/unicode.h"

namespace orvane_core::daemon::install::outcome {

namespace fs = std::filesystem;

std::string to_json(const UpdateOutcome& outcome) {
  // Fields come in a fixed order, and detail is left out when absent.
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
  // Traced with pid 42: "/var/run/out.json" gives "/var/run/.out.json.tmp.42", "/x" gives
  // "/.x.tmp.42", "name" gives ".name.tmp.42", and "/" gives "./.out.tmp.42".
  if (text == "/") {
    has_parent = false;
    last = {};
  } else if (const std::size_t slash = text.rfind('/'); slash != std::string_view::npos) {
    parent = slash == 0 ? text.substr(0, 1) : text.substr(0, slash);
    last = text.substr(slash + 1);
  }
  // An empty, ".", ".." or non-UTF-8 last component is replaced by "out".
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

  return base::replace_file(target, temporary, bytes, 0666);
}

}  // namespace orvane_core::daemon::install::outcome
