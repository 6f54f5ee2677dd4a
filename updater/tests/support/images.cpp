#include "support/images.h"

#include <sstream>

#include <gtest/gtest.h>

#include "orvane_core/daemon/install/checksums.h"
#include "support/temp_dir.h"

namespace orvane_updater::testing {

namespace fs = std::filesystem;
namespace checksums = orvane_core::daemon::install::checksums;

void make_image(const fs::path& out, const appimage::ImageDescription& desc) {
  const std::string error = appimage::write_image(ORVANE_STANDIN_APPIMAGE_PROGRAM, out.string(), desc);
  // ASSERT_EQ in a void helper only returns from this helper on failure; the calling test keeps
  // running unless it checks for fatal failures.
  ASSERT_EQ(error, "");
}

std::string checksum_line(const fs::path& file, const std::string& asset) {
  return checksums::to_hex(checksums::sha256(read_file(file))) + "  " + asset + "\n";
}

std::string label_of(const fs::path& image) {
  const std::optional<appimage::ImageDescription> desc = appimage::read_description(image.string());
  return desc ? desc->label : "";
}

std::vector<AppRun> runs_in(const fs::path& marker) {
  std::vector<AppRun> runs;
  std::istringstream lines(read_file(marker));
  std::string line;
  while (std::getline(lines, line)) {
    AppRun run;
    std::istringstream fields(line);
    std::string field;
    while (fields >> field) {
      const std::size_t equals = field.find('=');
      const std::string key = field.substr(0, equals);
      // Each line is one run and each whitespace-separated field is key=value; unknown keys are
      // ignored, and a field without '=' yields an empty value.
      const std::string value = equals == std::string::npos ? "" : field.substr(equals + 1);
      if (key == "label") run.label = value;
      if (key == "pid") run.pid = static_cast<pid_t>(std::stol(value));
      if (key == "config_dir") run.config_dir = value;
    }
    runs.push_back(run);
  }
  return runs;
}

}  // namespace orvane_updater::testing
