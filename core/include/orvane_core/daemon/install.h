#pragma once
// Installing the server program on a far machine while a route is set up:
// the offer the local server makes, the progress it reports, the far servers
// it found at the wrong version, and the hooks that decide and listen.
//
// Each hook has a process-wide slot holding its current handler; install
// confirmation and progress can also be overridden for one thread, and a
// thread can collect mismatch reports in a list of its own. Handlers are
// called with no lock held, so a handler may call the getters.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "orvane_core/base/record.h"

namespace orvane_core::daemon::install {

// What the local server proposes to install on a far machine, as the prompt
// carries it and as the confirmation hook sees it. It owns its texts, the
// asset's name included.
struct InstallRequest {
  std::string host;
  std::string version;
  std::string asset;
  std::string source_url;
  std::string remote_path;
  std::uint64_t size_bytes = 0;
  std::string sha256;

  static constexpr auto json_record() {
    using base::json::field;
    using R = InstallRequest;
    return base::json::record<R>("InstallRequestWire", field("host", &R::host), field("version", &R::version),
                                 field("asset", &R::asset), field("source_url", &R::source_url),
                                 field("remote_path", &R::remote_path), field("size_bytes", &R::size_bytes),
                                 field("sha256", &R::sha256));
  }
  friend bool operator==(const InstallRequest&, const InstallRequest&) = default;
};

enum class InstallDecision { Approve, Decline };

struct InstallPhaseDownloading {
  std::uint64_t done = 0;
  std::optional<std::uint64_t> total;
  static constexpr auto json_record() {
    using base::json::field;
    using D = InstallPhaseDownloading;
    return base::json::record<D>("Downloading", field("done", &D::done), field("total", &D::total));
  }
  friend bool operator==(const InstallPhaseDownloading&, const InstallPhaseDownloading&) = default;
};

// The size is always known once the upload starts.
struct InstallPhaseUploading {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  static constexpr auto json_record() {
    using base::json::field;
    using U = InstallPhaseUploading;
    return base::json::record<U>("Uploading", field("done", &U::done), field("total", &U::total));
  }
  friend bool operator==(const InstallPhaseUploading&, const InstallPhaseUploading&) = default;
};

struct InstallPhaseRestarting {
  friend bool operator==(const InstallPhaseRestarting&, const InstallPhaseRestarting&) = default;
};

struct InstallPhase {
  using Downloading = InstallPhaseDownloading;
  using Uploading = InstallPhaseUploading;
  using Restarting = InstallPhaseRestarting;
  std::variant<Downloading, Uploading, Restarting> phase;

  static constexpr auto json_variants() {
    using base::json::alt;
    return base::json::variants<InstallPhase>(
        "InstallPhase", &InstallPhase::phase, alt<Downloading>("downloading", "Downloading"),
        alt<Uploading>("uploading", "Uploading"), alt<Restarting>("restarting", "Restarting"));
  }
  friend bool operator==(const InstallPhase&, const InstallPhase&) = default;
};

// A far machine whose server is not the version wanted.
struct MismatchedRemoteDaemon {
  std::string host;
  std::optional<std::string> running_version;
  std::optional<std::string> running_exe;
  std::string wanted_version;

  static constexpr auto json_record() {
    using base::json::field;
    using M = MismatchedRemoteDaemon;
    return base::json::record<M>("MismatchedRemoteDaemon", field("host", &M::host),
                                 field("running_version", &M::running_version), field("running_exe", &M::running_exe),
                                 field("wanted_version", &M::wanted_version));
  }
  friend bool operator==(const MismatchedRemoteDaemon&, const MismatchedRemoteDaemon&) = default;
};

// A process-wide handler slot. Its lock covers only the copy of the handle,
// never a call of the handler.
template <class Handler>
class HandlerSlot {
 public:
  explicit HandlerSlot(std::shared_ptr<const Handler> initial) : handler_(std::move(initial)) {}
  std::shared_ptr<const Handler> get() const {
    std::lock_guard guard(lock_);
    return handler_;
  }
  void set(std::shared_ptr<const Handler> handler) {
    std::lock_guard guard(lock_);
    handler_.swap(handler);
  }

 private:
  mutable std::mutex lock_;
  std::shared_ptr<const Handler> handler_;
};

class InstallConfirm {
 public:
  virtual ~InstallConfirm() = default;
  virtual InstallDecision confirm(const InstallRequest& request) const = 0;
};

class InstallProgress {
 public:
  virtual ~InstallProgress() = default;
  virtual void report(std::string_view host, const InstallPhase& phase) const = 0;
};

// Nothing is installed on another machine unless someone said yes.
class DenyInstall final : public InstallConfirm {
 public:
  InstallDecision confirm(const InstallRequest&) const override { return InstallDecision::Decline; }
};

class SilentProgress final : public InstallProgress {
 public:
  void report(std::string_view, const InstallPhase&) const override {}
};

// The handler in force on this thread: its override, else the process slot.
std::shared_ptr<const InstallConfirm> install_confirm();
std::shared_ptr<const InstallProgress> install_progress();

// Replace the process-wide handler.
void set_install_confirm(std::shared_ptr<const InstallConfirm> handler);
void set_install_progress(std::shared_ptr<const InstallProgress> handler);

// A list of mismatch reports holding at most one entry per host: the first
// report about a host is kept, later ones are dropped. A server that names
// new hosts without end must not grow it for ever: past MAX_HOSTS hosts, or
// MAX_TEXT bytes of report text in all, further reports are dropped too, so
// a host first named past the cap is never recorded.
class MismatchList {
 public:
  static constexpr std::size_t MAX_HOSTS = 1024;
  static constexpr std::size_t MAX_TEXT = std::size_t{1} << 20;

  void add(MismatchedRemoteDaemon report);
  std::vector<MismatchedRemoteDaemon> entries() const;

 private:
  mutable std::mutex lock_;
  std::vector<MismatchedRemoteDaemon> entries_;
  std::unordered_set<std::string> hosts_;
  std::size_t text_ = 0;
};

// The process-wide list; it only grows.
MismatchList& mismatched();
// Adds a report to this thread's collector, else to the process-wide list.
void record_mismatch(MismatchedRemoteDaemon report);

// A per-thread override, in force for the guard's life on the thread that
// made it; the previous override comes back afterwards.
template <class Handler>
class ScopedOverride {
 public:
  explicit ScopedOverride(std::shared_ptr<Handler> handler);
  ~ScopedOverride();
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  std::shared_ptr<Handler> previous_;
};

using ScopedInstallConfirm = ScopedOverride<const InstallConfirm>;
using ScopedInstallProgress = ScopedOverride<const InstallProgress>;
// Mismatch reports made on this thread go to the collector instead of the
// process-wide list.
using ScopedMismatchCollector = ScopedOverride<MismatchList>;

}  // namespace orvane_core::daemon::install
