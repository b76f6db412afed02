// The two clocks of the live model. Sample times are wall-clock epoch
// milliseconds (what the charts show); stall measurements use the steady
// clock, which neither jumps with the wall clock nor runs while the machine
// sleeps, so a wake-up is not mistaken for a stalled service.
#pragma once

#include <chrono>
#include <cstdint>

#include "util/clock.h"

namespace app::live {

using SteadyTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SteadyTime steadyNow() const = 0;
  // Milliseconds since the epoch, fraction dropped.
  virtual uint64_t wallMs() const = 0;
};

class SystemClock final : public Clock {
 public:
  SteadyTime steadyNow() const override { return std::chrono::steady_clock::now(); }
  uint64_t wallMs() const override { return zr::util::epoch_ms(); }
};

}  // namespace app::live
