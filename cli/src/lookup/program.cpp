/*
 * Finds a companion program by name. It looks first beside this program's own executable, read
 * through /proc/self/exe, then in each PATH directory in turn, and returns the first candidate the
 * accept test takes.
 */
#include "lookup/program.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace orvane::lookup {

bool regular_file_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::filesystem::path> beside_self_or_on_path(std::string_view name, Accept accept) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && self.has_parent_path()) {
    auto beside = self.parent_path() / name;
    if (accept(beside)) return beside;
  }

  if (const char* path_var = std::getenv("PATH")) {
    std::string_view rest(path_var);
    while (true) {
      auto colon = rest.find(':');
      std::string_view piece = rest.substr(0, colon);
      // An empty piece stands for the current directory.
      auto candidate = std::filesystem::path(std::string(piece)) / name;
      if (accept(candidate)) return candidate;
      // The last piece has no colon after it, so the loop ends after trying it; a trailing colon
      // yields a final empty piece.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return std::nullopt;
}

}  // namespace orvane::lookup
