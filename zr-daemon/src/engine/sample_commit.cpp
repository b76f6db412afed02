/*
 * A one-way flag under a mutex: finish sets it and wakes the waiters, and later waiters return at
 * once.
 */
#include "engine/sample_commit.h"

namespace zr::engine {

void SampleCommit::finish() {
  {
    std::lock_guard lk(mu_);
    done_ = true;
  }
  cv_.notify_all();
}

bool SampleCommit::done() const {
  std::lock_guard lk(mu_);
  return done_;
}

bool SampleCommit::wait_until(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lk(mu_);
  return cv_.wait_until(lk, deadline, [&] { return done_; });
}

// exchange returns the old value, so only the caller that found false gets true.
bool SampleCommit::first_to_give_up() { return !given_up_.exchange(true, std::memory_order_acq_rel); }

}  // namespace zr::engine
