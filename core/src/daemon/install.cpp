#include "orvane_core/daemon/install.h"

#include <algorithm>
#include <utility>

namespace orvane_core::daemon::install {
namespace {

// Function-local statics: created once, on first use, even under contention.
HandlerSlot<InstallConfirm>& confirm_slot() {
  static HandlerSlot<InstallConfirm> slot(std::make_shared<DenyInstall>());
  return slot;
}

HandlerSlot<InstallProgress>& progress_slot() {
  static HandlerSlot<InstallProgress> slot(std::make_shared<SilentProgress>());
  return slot;
}

thread_local std::shared_ptr<const InstallConfirm> scoped_confirm;
thread_local std::shared_ptr<const InstallProgress> scoped_progress;
thread_local std::shared_ptr<MismatchList> scoped_mismatch;

}  // namespace

std::shared_ptr<const InstallConfirm> install_confirm() {
  if (scoped_confirm) return scoped_confirm;
  return confirm_slot().get();
}

std::shared_ptr<const InstallProgress> install_progress() {
  if (scoped_progress) return scoped_progress;
  return progress_slot().get();
}

void set_install_confirm(std::shared_ptr<const InstallConfirm> handler) {
  if (handler) confirm_slot().set(std::move(handler));
}

void set_install_progress(std::shared_ptr<const InstallProgress> handler) {
  if (handler) progress_slot().set(std::move(handler));
}

void MismatchList::add(MismatchedRemoteDaemon report) {
  std::lock_guard guard(lock_);
  bool known = std::any_of(entries_.begin(), entries_.end(),
                           [&](const MismatchedRemoteDaemon& e) { return e.host == report.host; });
  if (!known) entries_.push_back(std::move(report));
}

std::vector<MismatchedRemoteDaemon> MismatchList::entries() const {
  std::lock_guard guard(lock_);
  return entries_;
}

MismatchList& mismatched() {
  static MismatchList list;
  return list;
}

void record_mismatch(MismatchedRemoteDaemon report) {
  // Copied so that the collector outlives a guard dropped meanwhile.
  std::shared_ptr<MismatchList> collector = scoped_mismatch;
  if (collector) collector->add(std::move(report));
  else mismatched().add(std::move(report));
}

ScopedInstallConfirm::ScopedInstallConfirm(std::shared_ptr<const InstallConfirm> handler)
    : previous_(std::exchange(scoped_confirm, std::move(handler))) {}
ScopedInstallConfirm::~ScopedInstallConfirm() { scoped_confirm = std::move(previous_); }

ScopedInstallProgress::ScopedInstallProgress(std::shared_ptr<const InstallProgress> handler)
    : previous_(std::exchange(scoped_progress, std::move(handler))) {}
ScopedInstallProgress::~ScopedInstallProgress() { scoped_progress = std::move(previous_); }

ScopedMismatchCollector::ScopedMismatchCollector(std::shared_ptr<MismatchList> collector)
    : previous_(std::exchange(scoped_mismatch, std::move(collector))) {}
ScopedMismatchCollector::~ScopedMismatchCollector() { scoped_mismatch = std::move(previous_); }

}  // namespace orvane_core::daemon::install
