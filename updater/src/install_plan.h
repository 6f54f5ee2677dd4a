#pragma once
// The inputs of one install, as read from the command line.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane_updater {

struct InstallPlan {
  std::filesystem::path current;         // the running application's image, to be replaced
  std::filesystem::path archive;         // the downloaded, staged new image
  std::filesystem::path checksums_file;  // the release's checksums file
  std::string asset_name;                // the name the checksums file lists the image under
  std::filesystem::path stage_dir;
  std::string version;  // the version the new image must report
  std::filesystem::path log_path;
  std::optional<std::filesystem::path> result_file;
  // The application that started the install; absent when the argument was
  // no process id, which the install refuses.
  std::optional<std::uint32_t> parent_pid;
  // The updater's own parent as it was when the program started.
  pid_t started_by = 0;
};

// The optional arguments after install's log path.
struct TailOptions {
  std::optional<std::filesystem::path> config_dir_arg;
  std::optional<std::filesystem::path> result_file;

  // Makes --config-dir the configuration directory of this process and of
  // every program it starts.
  void apply() const;
};

}  // namespace orvane_updater
