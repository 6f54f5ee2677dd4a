#include "output/warn.h"

#include <unistd.h>

#include <string>

#include "orvane_core/base/file_io.h"

namespace orvane::stdio {

void warn(std::string_view text) {
  std::string line = "orvane: ";
  line += text;
  line += '\n';
  (void)orvane_core::base::write_all(STDERR_FILENO, line);
}

}  // namespace orvane::stdio
