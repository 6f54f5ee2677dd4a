#pragma once
// Stand-in release images for the updater's tests.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image.h"
#include "support/temp_dir.h"

namespace orvane_updater::testing {

namespace appimage = orvane_standin::appimage;
using namespace orvane_core::testing;

// Writes the stand-in program as an image with the given description; fails
// the current test when it cannot.
void make_image(const std::filesystem::path& out, const appimage::ImageDescription& desc);

// "<sha256>  <asset>\n" for the file as it is now.
std::string checksum_line(const std::filesystem::path& file, const std::string& asset);

// The label of the image at the path ("" when it is no stand-in image).
std::string label_of(const std::filesystem::path& image);

struct AppRun {
  std::string label;
  pid_t pid = -1;
  std::string config_dir;
};
// The runs a marker file records, in order.
std::vector<AppRun> runs_in(const std::filesystem::path& marker);

}  // namespace orvane_updater::testing
