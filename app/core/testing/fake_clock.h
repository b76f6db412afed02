// A clock for tests: both times stand still until the test moves them.
#pragma once

#include <cstdint>

#include "core/live/clock.h"

namespace app::testing {

struct FakeClock final : live::Clock {
  live::SteadyTime steady{};
  uint64_t wall = 1'700'000'000'000;
  live::SteadyTime steadyNow() const override { return steady; }
  uint64_t wallMs() const override { return wall; }
};

}  // namespace app::testing
