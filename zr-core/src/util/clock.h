// Wall clock for time stamps; durations use the monotonic clock instead.
#pragma once

#include <cstdint>
#include <ctime>

namespace zr::util {

// Milliseconds since the Unix epoch, truncated; 0 before 1970.
uint64_t epoch_ms();

// The conversion behind epoch_ms, separated so its edges can be tested.
uint64_t epoch_ms_from(const timespec& ts);

}  // namespace zr::util
