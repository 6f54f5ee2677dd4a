#pragma once
// The one interface through which the system reaches a machine: its files,
// name search, directory watches, git, shells and pane processes. The same
// code serves the local machine and, through a server, another one.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/base/record.h"
#include "orvane_core/core/shells.h"
#include "orvane_core/daemon/procs.h"
#include "orvane_core/host/records.h"

namespace orvane_core::host {

// The receiving side of a watch's batches. The watch sends; dropping the
// watch ends the stream once the batches already sent have been taken.
class BatchChannel {
 public:
  // False when the receiver is gone.
  bool send(Batch batch);
  void close();
  // The next batch; none once the channel is closed and empty.
  std::optional<Batch> recv();
  // As recv, waiting at most `limit`; none also on time-out (then `closed`
  // tells the two apart).
  std::optional<Batch> recv_for(std::chrono::milliseconds limit);
  bool closed() const;
  void drop_receiver();

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Batch> queue_;
  bool closed_ = false;
  bool receiver_gone_ = false;
};

class BatchReceiver {
 public:
  explicit BatchReceiver(std::shared_ptr<BatchChannel> channel) : channel_(std::move(channel)) {}
  BatchReceiver(BatchReceiver&&) = default;
  BatchReceiver& operator=(BatchReceiver&&) = default;
  ~BatchReceiver() {
    if (channel_) channel_->drop_receiver();
  }
  std::optional<Batch> recv() { return channel_->recv(); }
  std::optional<Batch> recv_for(std::chrono::milliseconds limit) { return channel_->recv_for(limit); }
  bool closed() const { return channel_->closed(); }

 private:
  std::shared_ptr<BatchChannel> channel_;
};

class WatchHandle {
 public:
  virtual ~WatchHandle() = default;
  // Replaces the set of watched directories.
  virtual base::Status set_dirs(const std::vector<std::filesystem::path>& dirs) = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // None for the local machine.
  virtual std::optional<std::string> id() const = 0;
  virtual std::optional<std::chrono::microseconds> link_rtt() const = 0;
  virtual char separator() const = 0;
  virtual std::filesystem::path join(const std::filesystem::path& base, const std::filesystem::path& part) const = 0;
  virtual bool is_absolute(const std::filesystem::path& path) const = 0;

  virtual base::Result<std::vector<Entry>> read_dir(const std::filesystem::path& dir,
                                                    const std::optional<std::filesystem::path>& root) const = 0;
  virtual base::Result<Meta> stat(const std::filesystem::path& path) const = 0;
  virtual bool exists(const std::filesystem::path& path) const = 0;
  virtual base::Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) const = 0;
  virtual base::Result<std::filesystem::path> canonicalize(const std::filesystem::path& path) const = 0;
  virtual std::vector<SearchHit> search(const std::vector<std::filesystem::path>& roots, std::string_view query,
                                        std::uint64_t limit, std::uint64_t max_dirs, bool show_hidden) const = 0;
  virtual base::Result<Meta> write_file(const std::filesystem::path& path, std::string_view content) const = 0;
  virtual base::Status create_file_new(const std::filesystem::path& path) const = 0;
  virtual base::Status create_dir(const std::filesystem::path& path, bool recursive) const = 0;
  virtual base::Status rename(const std::filesystem::path& from, const std::filesystem::path& to) const = 0;
  virtual base::Status remove(const std::filesystem::path& path, bool recursive) const = 0;
  virtual std::optional<std::filesystem::path> repo_root(const std::filesystem::path& path) const = 0;
  virtual base::Result<Output> git(const std::filesystem::path& cwd, const std::vector<std::string>& args) const = 0;
  virtual base::Result<Output> git_with_deadline(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                                                 std::chrono::milliseconds limit) const = 0;
  // Exit status, none when a signal ended git.
  virtual base::Result<std::optional<std::int32_t>> git_lines(const std::filesystem::path& cwd,
                                                              const std::vector<std::string>& args,
                                                              const LineSink& sink) const = 0;
  virtual core::shells::ShellInventory shells() const = 0;
  virtual base::Result<std::pair<BatchReceiver, std::unique_ptr<WatchHandle>>> watch(
      const std::vector<std::filesystem::path>& dirs) const = 0;
  virtual bool is_connected() const = 0;
  virtual std::optional<daemon::protocol::PaneProcs> pane_procs(std::string_view pane_id) const = 0;
};

using HostHandle = std::shared_ptr<const Host>;

}  // namespace orvane_core::host
