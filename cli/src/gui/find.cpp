#include "gui/find.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "orvane_core/base/unicode.h"

namespace orvane::gui {
namespace {

using orvane_core::base::ErrorKind;
using orvane_core::base::fail;

constexpr std::string_view APP_NAME = "orvane-app";

// Symbolic links are followed; any failure to look counts as no file.
bool regular_file_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

orvane_core::base::Result<std::filesystem::path> find_executable() {
  if (const char* app = std::getenv("orvane_APP")) {
    std::filesystem::path path(app);
    if (!path.empty() && regular_file_at(path)) return path;
    return fail(ErrorKind::NotFound, "orvane_APP points to " + orvane_core::base::unicode::to_utf8_lossy(app) +
                                         ", but that file does not exist");
  }

  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && self.has_parent_path()) {
    auto beside = self.parent_path() / APP_NAME;
    if (regular_file_at(beside)) return beside;
  }

  if (const char* path_var = std::getenv("PATH")) {
    std::string_view rest(path_var);
    while (true) {
      auto colon = rest.find(':');
      std::string_view piece = rest.substr(0, colon);
      // An empty piece stands for the current directory.
      auto candidate = std::filesystem::path(std::string(piece)) / APP_NAME;
      if (regular_file_at(candidate)) return candidate;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }

  return fail(ErrorKind::NotFound, "could not find " + std::string(APP_NAME) +
                                       " next to this CLI or on PATH — install orvane-app, or set orvane_APP");
}

}  // namespace orvane::gui
