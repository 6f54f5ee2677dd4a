/*
 * Creates a uniquely named directory per test with mkdtemp, which fills in the six X's in place
 * and aborts the run on failure, and removes the whole tree on destruction, ignoring errors; the
 * file helpers read and write whole files in binary.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace orvane_core::testing {

namespace fs = std::filesystem;

TempDir::TempDir(const fs::path& base) {
  std::string pattern = ((base.empty() ? fs::temp_directory_path() : base) / "orvane-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace orvane_core::testing
