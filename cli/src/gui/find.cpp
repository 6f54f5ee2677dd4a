/*
 * Locates the desktop application's executable. A set orvane_APP variable decides alone; otherwise
 * the shared lookup searches beside this program and then on PATH for orvane-app.
 */
#include "gui/find.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "lookup/program.h"
#include "orvane_core/base/unicode.h"

namespace orvane::gui {
namespace {

using orvane_core::base::ErrorKind;
using orvane_core::base::fail;
using orvane::lookup::regular_file_at;

constexpr std::string_view APP_NAME = "orvane-app";

}  // namespace

orvane_core::base::Result<std::filesystem::path> find_executable() {
  // A set but unusable orvane_APP fails outright instead of falling back to the search. An empty
  // value fails the same way.
  if (const char* app = std::getenv("orvane_APP")) {
    std::filesystem::path path(app);
    if (!path.empty() && regular_file_at(path)) return path;
    return fail(ErrorKind::NotFound, "orvane_APP points to " + orvane_core::base::unicode::to_utf8_lossy(app) +
                                         ", but that file does not exist");
  }

  if (auto found = lookup::beside_self_or_on_path(APP_NAME)) return *found;

  return fail(ErrorKind::NotFound, "could not find " + std::string(APP_NAME) +
                                       " next to this CLI or on PATH — install orvane-app, or set orvane_APP");
}

}  // namespace orvane::gui
