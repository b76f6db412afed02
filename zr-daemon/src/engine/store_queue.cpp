/*
 * Passes store writes between threads in first-in, first-out order under one mutex, with a
 * condition variable on which the consumer sleeps while the queue is empty.
 */
#include "engine/store_queue.h"

namespace zr::engine {

bool StoreQueue::push(StoreWrite write) {
  {
    std::lock_guard lk(mu_);
    if (closed_) return false;
    queue_.push_back(std::move(write));
  }
  cv_.notify_one();
  return true;
}

std::optional<StoreWrite> StoreQueue::pop() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return closed_ || !queue_.empty(); });
  // Empty after the wait can only mean closed; writes left at closing are still handed out first.
  if (queue_.empty()) return std::nullopt;
  StoreWrite w = std::move(queue_.front());
  queue_.pop_front();
  return w;
}

void StoreQueue::close() {
  {
    std::lock_guard lk(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

bool StoreQueue::closed() const {
  std::lock_guard lk(mu_);
  return closed_;
}

size_t StoreQueue::size() const {
  std::lock_guard lk(mu_);
  return queue_.size();
}

}  // namespace zr::engine
