/*
 * Keeps the newest status for readers on other threads and tells them when it changes. Publishing
 * stores a status or just marks the kept one stale, raises the version under mu_, then signals
 * blocked waiters and registered wakers. latest() returns the kept status or, when it is stale,
 * runs the source, which hands its result back through keep_built().
 */
#include "engine/status_watch.h"

#include "util/tick_path.h"

namespace zr::engine {

// Starts with an empty message, so latest() has something to return before the first publication.
StatusWatch::StatusWatch() : status_(std::make_shared<const korvanelle::v1::Status>()) {}

void StatusWatch::publish(korvanelle::v1::Status status) {
  publish_shared(std::make_shared<const korvanelle::v1::Status>(std::move(status)));
}

void StatusWatch::publish_shared(std::shared_ptr<const korvanelle::v1::Status> next) {
  bool waited_on;
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    status_ = std::move(next);
    stale_ = false;
    ++version_;
    // A waiter counts itself under mu_ before it sleeps. One not counted here takes the lock later
    // and finds the new version in its predicate, so no wake-up is lost.
    waited_on = waiters_ > 0;
  }
  // Most ticks nobody waits: the notification would be a system call's
  // worth of work for nothing.
  if (waited_on) cv_.notify_all();
  wake_all();
}

ZR_TICK_PATH void StatusWatch::publish_lazy() {
  bool waited_on;
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    // The old status stays in place as the fallback for latest() when no source can build a newer
    // one.
    stale_ = true;
    ++version_;
    waited_on = waiters_ > 0;
  }
  if (waited_on) cv_.notify_all();
  wake_all();
}

void StatusWatch::keep_built(std::shared_ptr<const korvanelle::v1::Status> status) {
  std::lock_guard lk(mu_);
  status_ = std::move(status);
  stale_ = false;
}

std::shared_ptr<const korvanelle::v1::Status> StatusWatch::built() const {
  std::lock_guard lk(mu_);
  return stale_ ? nullptr : status_;
}

void StatusWatch::set_source(
    std::function<std::shared_ptr<const korvanelle::v1::Status>()> source) {
  std::lock_guard lk(source_mu_);
  source_ = std::move(source);
}

std::shared_ptr<const korvanelle::v1::Status> StatusWatch::latest() const {
  {
    std::lock_guard lk(mu_);
    if (!stale_) return status_;
  }
  // mu_ has been released by now, because the source ends up taking it. Holding source_mu_ through
  // the build is what makes set_source() wait for it.
  std::lock_guard src(source_mu_);
  if (source_) {
    if (auto s = source_()) return s;
  }
  std::lock_guard lk(mu_);
  return status_;
}

uint64_t StatusWatch::version() const {
  std::lock_guard lk(mu_);
  return version_;
}

uint64_t StatusWatch::wait_for_change(uint64_t seen, std::chrono::milliseconds timeout) const {
  std::unique_lock lk(mu_);
  ++waiters_;
  // Returns at once if the version has already moved on. After a time-out or a close the result
  // may still equal `seen`.
  cv_.wait_for(lk, timeout, [&] { return version_ != seen || closed_; });
  --waiters_;
  return version_;
}

uint64_t StatusWatch::add_waker(std::function<void()> waker) {
  std::lock_guard lk(wake_mu_);
  const uint64_t id = next_waker_++;
  wakers_[id] = std::move(waker);
  return id;
}

void StatusWatch::remove_waker(uint64_t id) {
  std::lock_guard lk(wake_mu_);
  wakers_.erase(id);
}

void StatusWatch::close() {
  {
    std::lock_guard lk(mu_);
    closed_ = true;
  }
  cv_.notify_all();
  wake_all();
}

bool StatusWatch::closed() const {
  std::lock_guard lk(mu_);
  return closed_;
}

void StatusWatch::wake_all() {
  // Held while the wakers run, so a waker that called add_waker() or remove_waker() would
  // deadlock.
  std::lock_guard lk(wake_mu_);
  for (auto& [id, waker] : wakers_) waker();
}

}  // namespace zr::engine
