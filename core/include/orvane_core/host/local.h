#pragma once
// The host interface for the machine the program runs on.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane_core/core/git.h"
#include "orvane_core/core/gitignore.h"
#include "orvane_core/core/shells.h"
#include "orvane_core/host/host.h"

namespace orvane_core::host::local {

// The host's .gitignore cache, shared by its listings and its watches. A
// listing holds the lock only while it judges one directory's entries.
struct SharedGitignore {
  std::mutex mutex;
  core::gitignore::GitignoreChain chain;
};

// An entry with its full path: the listed directory joined with the name's
// bytes. Kept as bytes; a search builds path objects only for its hits.
using ListedEntry = std::pair<Entry, std::string>;

// What the host reads of the process environment, once, when it is made.
struct HostEnv {
  core::git::GitEnv git;
  static HostEnv from_process() { return {core::git::GitEnv::from_process()}; }
};

class LocalHost final : public Host {
 public:
  // The shared handle every user of this machine's host holds.
  static std::shared_ptr<const LocalHost> create();
  static std::shared_ptr<const LocalHost> create(HostEnv env);

  explicit LocalHost(HostEnv env);

  // One directory's entries with their full paths, judged and sorted.
  static base::Result<std::vector<ListedEntry>> list(SharedGitignore& gitignore, const std::filesystem::path& dir,
                                                     const std::optional<std::filesystem::path>& root);

  const std::shared_ptr<SharedGitignore>& gitignore() const { return gitignore_; }

  std::optional<std::string> id() const override { return std::nullopt; }
  std::optional<std::chrono::microseconds> link_rtt() const override { return std::nullopt; }
  char separator() const override { return '/'; }
  std::filesystem::path join(const std::filesystem::path& base, const std::filesystem::path& part) const override;
  bool is_absolute(const std::filesystem::path& path) const override;
  base::Result<std::vector<Entry>> read_dir(const std::filesystem::path& dir,
                                            const std::optional<std::filesystem::path>& root) const override;
  base::Result<Meta> stat(const std::filesystem::path& path) const override;
  bool exists(const std::filesystem::path& path) const override;
  base::Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) const override;
  base::Result<std::filesystem::path> canonicalize(const std::filesystem::path& path) const override;
  std::vector<SearchHit> search(const std::vector<std::filesystem::path>& roots, std::string_view query,
                                std::uint64_t limit, std::uint64_t max_dirs, bool show_hidden) const override;
  base::Result<Meta> write_file(const std::filesystem::path& path, std::string_view content) const override;
  base::Status create_file_new(const std::filesystem::path& path) const override;
  base::Status create_dir(const std::filesystem::path& path, bool recursive) const override;
  base::Status rename(const std::filesystem::path& from, const std::filesystem::path& to) const override;
  base::Status remove(const std::filesystem::path& path, bool recursive) const override;
  std::optional<std::filesystem::path> repo_root(const std::filesystem::path& path) const override;
  base::Result<Output> git(const std::filesystem::path& cwd, const std::vector<std::string>& args) const override;
  base::Result<Output> git_with_deadline(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                                         std::chrono::milliseconds limit) const override;
  base::Result<std::optional<std::int32_t>> git_lines(const std::filesystem::path& cwd,
                                                      const std::vector<std::string>& args,
                                                      const LineSink& sink) const override;
  core::shells::ShellInventory shells() const override;
  base::Result<std::pair<BatchReceiver, std::unique_ptr<WatchHandle>>> watch(
      const std::vector<std::filesystem::path>& dirs) const override;
  bool is_connected() const override { return true; }
  std::optional<daemon::protocol::PaneProcs> pane_procs(std::string_view) const override { return std::nullopt; }

 private:
  HostEnv env_;
  std::shared_ptr<SharedGitignore> gitignore_;
};

// Full Unicode lower-casing (a character may become several).
std::string lowercase(std::string_view text);
// Directories first, then by lower-cased name compared as bytes; stable.
void sort_entries(std::vector<ListedEntry>& entries);

// A watch on `dirs` that clears `gitignore` when a .gitignore changes.
base::Result<std::pair<BatchReceiver, std::unique_ptr<WatchHandle>>> open_watch(
    std::shared_ptr<SharedGitignore> gitignore, const std::vector<std::filesystem::path>& dirs);

// The name the watch thread carries.
inline constexpr std::string_view WATCH_THREAD_NAME = "orvane-host-watch";

}  // namespace orvane_core::host::local
