// The engine's two clocks, injected so every scenario replays exactly:
// epoch milliseconds for time stamps, the monotonic clock for durations
// (uptime, batch spacing). A step of the wall clock moves stamps only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace zr::engine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch; 0 before 1970.
  virtual uint64_t epoch_ms() = 0;
  virtual std::chrono::steady_clock::time_point monotonic() = 0;
};

// util::epoch_ms and std::chrono::steady_clock.
std::shared_ptr<Clock> system_clock();

}  // namespace zr::engine
