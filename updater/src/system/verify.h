#pragma once
// Checks that a downloaded release image is the one the release lists, that
// it is a type-2 AppImage reporting the expected version, and that it
// carries an updater of its own.

#include <filesystem>
#include <string>

#include "system/message.h"

namespace orvane_updater::system {

// The image's SHA-256 against the checksums file's entry for the asset.
Status verify_archive(const std::filesystem::path& image, const std::filesystem::path& checksums_file,
                      const std::string& asset_name);

// The type-2 marker, the version of the desktop entry, and the updater inside.
Status verify_update(const std::filesystem::path& image, const std::filesystem::path& stage_dir,
                     const std::string& expected_version);

// Runs the image's extraction mode for one entry in the stage directory; the
// result is the extracted regular file.
Result<std::filesystem::path> extract_entry(const std::filesystem::path& image, const std::filesystem::path& stage_dir,
                                            const std::string& entry);

}  // namespace orvane_updater::system
