// Waiting in tests: for a condition, never for a fixed time. The deadline
// only bounds a test that is going to fail anyway, so it is generous enough
// for a loaded two-core machine; a condition that holds returns at once.
#pragma once

#include <chrono>
#include <thread>

namespace testwait {

inline constexpr std::chrono::milliseconds kGenerous{30'000};

// Polls `done` until it holds (true) or `limit` has passed (false; `done`
// is asked once more at the deadline).
template <typename Pred>
bool until(Pred&& done, std::chrono::milliseconds limit = kGenerous,
           std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace testwait
