/*
 * Backs the Clock interface with the real clocks; the monotonic one is steady_clock, which a wall
 * clock change does not move.
 */
#include "engine/clock.h"
#include "util/clock.h"

namespace zr::engine {

namespace {
class SystemClock final : public Clock {
 public:
  uint64_t epoch_ms() override { return util::epoch_ms(); }
  std::chrono::steady_clock::time_point monotonic() override { return std::chrono::steady_clock::now(); }
};
}  // namespace

std::shared_ptr<Clock> system_clock() { return std::make_shared<SystemClock>(); }

}  // namespace zr::engine
