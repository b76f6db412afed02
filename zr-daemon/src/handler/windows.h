// Query windows of the request handler, in milliseconds. A request field of
// 0 asks for the default; `retention_ms` is the current retention window.
#pragma once

#include <cstdint>

namespace zr::handler {

inline constexpr uint64_t kHourMs = 3'600'000;
inline constexpr uint64_t kDefaultRecentWindowMs = 7'200'000;
inline constexpr uint32_t kDefaultRecentPoints = 500;
// At about 24 bytes a point, far below a frame: a day of raw samples at
// 100 ms (864,000) would not fit one.
inline constexpr uint32_t kMaxRecentPoints = 100'000;
inline constexpr uint64_t kDefaultReportWindowMs = 24 * kHourMs;

// Recent measurements: `window_ms` or 2 h, capped at retention.
uint64_t recent_window_ms(uint32_t window_ms, uint64_t retention_ms);
// Recent measurements: `max_points` or 500, at most kMaxRecentPoints.
uint32_t recent_max_points(uint32_t max_points);
// Incidents: `window_ms` or the retention window; a non-zero window is used
// as sent, also when it is longer than retention.
uint64_t incidents_window_ms(uint32_t window_ms, uint64_t retention_ms);
// Report: `window_hours` hours or 24 h, capped at retention.
uint64_t report_window_ms(uint32_t window_hours, uint64_t retention_ms);
// Sessions: `window_hours` hours capped at retention, or retention when 0.
uint64_t sessions_window_ms(uint32_t window_hours, uint64_t retention_ms);

}  // namespace zr::handler
