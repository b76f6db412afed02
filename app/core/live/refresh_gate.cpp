/*
 * Keeps callbacks in two batches, one for the fetch in flight and one for the fetch after it;
 * finish() moves the second up.
 */
#include "core/live/refresh_gate.h"

#include <utility>

namespace app::live {

bool RefreshGate::request(std::function<void()> afterFresh) {
  if (!inFlight_) {
    inFlight_ = true;
    if (afterFresh) current_.push_back(std::move(afterFresh));
    return true;
  }
  waiting_ = true;
  if (afterFresh) next_.push_back(std::move(afterFresh));
  return false;
}

bool RefreshGate::finish() {
  auto served = std::move(current_);
  current_.clear();
  bool startNext = false;
  if (waiting_) {
    waiting_ = false;
    current_ = std::move(next_);
    next_.clear();
    startNext = true;  // stays in flight
  } else {
    inFlight_ = false;
  }
  // Run last, from a local vector, because a callback may call request() and add to current_.
  for (auto& cb : served) cb();
  return startNext;
}

}  // namespace app::live
