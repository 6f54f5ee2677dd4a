/*
 * Passes batches from senders to a receiver through a queue guarded by a mutex and one condition
 * variable. recv blocks until a batch arrives or the channel closes, and recv_for waits only up to
 * a limit. After close, queued batches still come out until the queue is empty, and only then does
 * closed() report true. drop_receiver makes every later send fail and throws away whatever is
 * still queued.
 */
#include "orvane_core/host/host.h"

namespace orvane_core::host {

bool BatchChannel::send(Batch batch) {
  {
    std::lock_guard lock(mutex_);
    // A send after close or after drop_receiver returns false, so the sender can tell that nobody
    // will read the batch.
    if (closed_ || receiver_gone_) return false;
    queue_.push_back(std::move(batch));
  }
  ready_.notify_one();
  return true;
}

void BatchChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::optional<Batch> BatchChannel::recv() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
  // An empty queue after the wait means the channel was closed with nothing left to deliver.
  if (queue_.empty()) return std::nullopt;
  Batch batch = std::move(queue_.front());
  queue_.pop_front();
  return batch;
}

std::optional<Batch> BatchChannel::recv_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, limit, [&] { return closed_ || !queue_.empty(); });
  // Besides a close, an empty queue here can mean the limit ran out with nothing queued.
  if (queue_.empty()) return std::nullopt;
  Batch batch = std::move(queue_.front());
  queue_.pop_front();
  return batch;
}

bool BatchChannel::closed() const {
  std::lock_guard lock(mutex_);
  return closed_ && queue_.empty();
}

void BatchChannel::drop_receiver() {
  std::lock_guard lock(mutex_);
  receiver_gone_ = true;
  queue_.clear();
}

}  // namespace orvane_core::host
