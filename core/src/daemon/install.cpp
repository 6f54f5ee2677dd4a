/*
 * Holds the install confirmation and progress handlers and the list of remote daemons whose
 * version did not match. Each can be replaced for one thread by a ScopedOverride. Lookups check
 * the calling thread's override first and fall back to the shared slot, whose defaults deny
 * installs and report nothing. ScopedOverride installs its handler on construction and restores
 * the previous one on destruction, so overrides nest and should end on their own thread in reverse
 * order.
 */
#include "orvane_core/daemon/install.h"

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

// This thread's override of one kind of handler; empty when none.
template <class Handler>
std::shared_ptr<Handler>& thread_override() {
  thread_local std::shared_ptr<Handler> handler;
  return handler;
}

}  // namespace

std::shared_ptr<const InstallConfirm> install_confirm() {
  // A thread's override wins even over a global handler set after it.
  if (auto& scoped = thread_override<const InstallConfirm>()) return scoped;
  return confirm_slot().get();
}

std::shared_ptr<const InstallProgress> install_progress() {
  if (auto& scoped = thread_override<const InstallProgress>()) return scoped;
  return progress_slot().get();
}

void set_install_confirm(std::shared_ptr<const InstallConfirm> handler) {
  // A null handler is ignored, so the shared slot is never cleared here.
  if (handler) confirm_slot().set(std::move(handler));
}

void set_install_progress(std::shared_ptr<const InstallProgress> handler) {
  if (handler) progress_slot().set(std::move(handler));
}

void MismatchList::add(MismatchedRemoteDaemon report) {
  // Absent optional fields count as zero length.
  const std::size_t text = report.host.size() + report.running_version.value_or("").size() +
                           report.running_exe.value_or("").size() + report.wanted_version.size();
  std::lock_guard guard(lock_);
  // A report is dropped without error once MAX_HOSTS hosts are listed, when its text would push
  // the total past MAX_TEXT, or when its host is already listed, so only the first report per host
  // is kept. Since text_ only grows by amounts that fit, MAX_TEXT - text_ cannot underflow.
  if (hosts_.size() >= MAX_HOSTS || text > MAX_TEXT - text_ || hosts_.contains(report.host)) return;
  hosts_.insert(report.host);
  text_ += text;
  entries_.push_back(std::move(report));
}

std::vector<MismatchedRemoteDaemon> MismatchList::entries() const {
  std::lock_guard guard(lock_);
  // A copy is returned under the lock, so callers read it without holding the lock.
  return entries_;
}

MismatchList& mismatched() {
  static MismatchList list;
  return list;
}

void record_mismatch(MismatchedRemoteDaemon report) {
  // Copied so that the collector outlives a guard dropped meanwhile.
  std::shared_ptr<MismatchList> collector = thread_override<MismatchList>();
  if (collector) collector->add(std::move(report));
  else mismatched().add(std::move(report));
}

template <class Handler>
ScopedOverride<Handler>::ScopedOverride(std::shared_ptr<Handler> handler)
    : previous_(std::exchange(thread_override<Handler>(), std::move(handler))) {}

template <class Handler>
ScopedOverride<Handler>::~ScopedOverride() {
  thread_override<Handler>() = std::move(previous_);
}

// The template's members are defined only here, so these three are the only handler types that can
// be overridden.
template class ScopedOverride<const InstallConfirm>;
template class ScopedOverride<const InstallProgress>;
template class ScopedOverride<MismatchList>;

}  // namespace orvane_core::daemon::install
