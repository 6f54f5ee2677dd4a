#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "orvane_core/base/fd.h"
#include "orvane_core/base/file_io.h"
#include "orvane_core/base/log.h"
#include "orvane_core/base/own_file.h"
#include "orvane_core/base/path.h"
#include "orvane_core/base/unicode.h"
#include "orvane_core/core/config.h"

namespace orvane_core::core::config {
namespace {

namespace fs = std::filesystem;
using base::display_path;
using base::ErrorKind;

// Far beyond any real settings file; past it the file is refused rather than
// read whole into memory.
constexpr std::size_t MAX_SETTINGS_BYTES = 16 * 1024 * 1024;

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

using base::FileContents;

base::Result<FileContents> read_regular_file(const fs::path& path) {
  return base::read_regular_file(path, MAX_SETTINGS_BYTES);
}

// The file may hold proxy credentials or environment secrets, so the copy
// is created private and only then given the original's permissions.
base::Status fill_copy(int fd, const FileContents& file) {
  ORVANE_TRY(base::write_all(fd, file.bytes));
  if (::fchmod(fd, file.permissions & 0777) != 0) return base::fail_last_os();
  return {};
}

// A name found free: created exclusively, so neither a symbolic link nor a
// file that appeared there meanwhile is written through.
base::Status create_copy(const fs::path& target, const FileContents& file) {
  auto fd = base::create_own_file(target, 0600);
  if (!fd) return base::fail(std::move(fd).error());
  auto status = fill_copy(fd->get(), file);
  if (!status) ::unlink(target.c_str());
  return status;
}

// Every name taken: a fresh file renamed over the oldest name replaces a
// symbolic link there instead of following it, and leaves the old copy
// alone if the write fails.
base::Status replace_copy(const fs::path& target, const FileContents& file) {
  const fs::path temporary = fmt::format("{}.tmp.{}", target.native(), ::getpid());
  return base::replace_file(target, temporary, file.bytes, 0600, file.permissions & 0777);
}

std::array<fs::path, 8> kept_copy_names(const fs::path& path) {
  std::array<fs::path, 8> names;
  names[0] = path.native() + ".corrupt";
  for (std::size_t i = 1; i < names.size(); ++i) names[i] = fmt::format("{}.corrupt.{}", path.native(), i);
  return names;
}

void keep_aside(const fs::path& path, const FileContents& file, const base::Error& why) {
  base::log::warn(LOG_TARGET, "failed to parse config at {}: {}; keeping it aside and using defaults",
                  display_path(path), why.to_string());
  const auto names = kept_copy_names(path);
  for (const fs::path& name : names) {
    auto kept = read_regular_file(name);
    if (kept && kept->bytes == file.bytes) return;
  }

  // lstat, so that a dangling symbolic link counts as taken.
  const fs::path* free_name = nullptr;
  for (const fs::path& name : names) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) {
      free_name = &name;
      break;
    }
  }
  const fs::path& target = free_name ? *free_name : names[0];
  auto status = free_name ? create_copy(target, file) : replace_copy(target, file);
  if (status) {
    base::log::warn(LOG_TARGET, "the previous contents were kept at {}", display_path(target));
  } else {
    base::log::warn(LOG_TARGET, "could not keep a copy at {}: {}", display_path(target), status.error().to_string());
  }
}

Config suppressed_defaults() {
  Config config = Config::defaults();
  config.writes_suppressed = true;
  return config;
}

}  // namespace

std::pair<Config, ConfigLoadOutcome> Config::load_with_outcome() { return load_from_dir(config_dir()); }

std::pair<Config, ConfigLoadOutcome> Config::load_from_dir(const std::optional<fs::path>& dir) {
  if (!dir) return {defaults(), ConfigLoadOutcome::Missing};
  const fs::path path = *dir / "config.json";

  auto file = base::read_utf8_file(path, MAX_SETTINGS_BYTES);
  if (!file && file.error().os_code() == ENOENT) return {defaults(), ConfigLoadOutcome::Missing};
  if (!file) {
    base::log::warn(LOG_TARGET, "failed to read config at {}: {}; using defaults, writes suppressed",
                    display_path(path), file.error().to_string());
    return {suppressed_defaults(), ConfigLoadOutcome::Unreadable};
  }

  std::string_view text = file->bytes;
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  auto parsed = base::json::from_text<Config>(text);
  if (!parsed) {
    keep_aside(path, *file, parsed.error());
    return {suppressed_defaults(), ConfigLoadOutcome::Corrupt};
  }
  parsed->sanitize();
  return {std::move(*parsed), ConfigLoadOutcome::Loaded};
}

}  // namespace orvane_core::core::config
