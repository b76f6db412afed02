// A live-model clock the test sets by hand: neither clock moves unless the
// test moves it.
#pragma once

#include <cstdint>

#include "live/clock.h"

namespace app::testing {

struct FakeClock final : live::Clock {
  live::SteadyTime steady{};
  uint64_t wall = 1'700'000'000'000;
  live::SteadyTime steadyNow() const override { return steady; }
  uint64_t wallMs() const override { return wall; }
};

}  // namespace app::testing
