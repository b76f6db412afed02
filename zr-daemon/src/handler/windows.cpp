/*
 * Turns the window and point fields of a request into the figures a query runs with. The functions
 * hold no state, so callers pass the current retention in on each call.
 */
#include "handler/windows.h"

#include <algorithm>

namespace zr::handler {

// uint32 hours times 3,600,000 stays far below 2^64, so no product overflows.

uint64_t recent_window_ms(uint32_t window_ms, uint64_t retention_ms) {
  const uint64_t w = window_ms == 0 ? kDefaultRecentWindowMs : window_ms;
  return std::min(w, retention_ms);
}

uint32_t recent_max_points(uint32_t max_points) {
  return max_points == 0 ? kDefaultRecentPoints : std::min(max_points, kMaxRecentPoints);
}

uint64_t incidents_window_ms(uint32_t window_ms, uint64_t retention_ms) {
  return window_ms == 0 ? retention_ms : window_ms;
}

uint64_t report_window_ms(uint32_t window_hours, uint64_t retention_ms) {
  // kHourMs is 64 bits wide, so the hours are widened before the multiplication; in 32 bits, 1,194
  // hours would already wrap.
  const uint64_t w =
      window_hours == 0 ? kDefaultReportWindowMs : window_hours * kHourMs;
  return std::min(w, retention_ms);
}

uint64_t sessions_window_ms(uint32_t window_hours, uint64_t retention_ms) {
  if (window_hours == 0) return retention_ms;
  return std::min(window_hours * kHourMs, retention_ms);
}

}  // namespace zr::handler
