// One hand-over of the engine's pending samples to the store on behalf of
// the requests that read stored samples: done once the store writer has
// carried out every write queued before it, the batch included. Every
// request that asks while it is in flight waits on the same one.
//
// The store writer finishes it; readers wait on it with a deadline of their
// own, so a stuck writer delays an answer by that much at most.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zr::engine {

class SampleCommit {
 public:
  // Marks it done and wakes every waiter. Quick; never blocks on anything
  // but its own lock (it runs on the store writer's thread).
  void finish();
  bool done() const;
  // Waits until it is done or `deadline` has passed; true when done.
  bool wait_until(std::chrono::steady_clock::time_point deadline) const;
  // True for the first caller only: of all the requests that gave up on
  // one stuck commit, one says so.
  bool first_to_give_up();

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool done_ = false;
  std::atomic<bool> given_up_{false};
};

}  // namespace zr::engine
