/*
 * Reads the real-time clock and reduces its seconds and nanoseconds to whole milliseconds,
 * dropping the remainder.
 */
#include "util/clock.h"

namespace zr::util {

uint64_t epoch_ms_from(const timespec& ts) {
  if (ts.tv_sec < 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
}

uint64_t epoch_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return epoch_ms_from(ts);
}

}  // namespace zr::util
