#include "output/warn.h"

#include <unistd.h>

#include <string>

#include "orvane_core/base/file_io.h"
#include "text/visible.h"

namespace orvane::stdio {
namespace {

class StderrWarnings final : public Warnings {
 public:
  void warn(std::string_view text) override { stdio::warn(text); }
};

}  // namespace

void warn(std::string_view text) {
  std::string line = "orvane: ";
  // Errors and warnings carry what servers said; on a terminal that must
  // not act on it, nor run onto a line of its own.
  line += ::isatty(STDERR_FILENO) == 1 ? text::visible(text) : std::string(text);
  line += '\n';
  (void)orvane_core::base::write_all(STDERR_FILENO, line);
}

Warnings& stderr_warnings() {
  static StderrWarnings warnings;
  return warnings;
}

}  // namespace orvane::stdio
