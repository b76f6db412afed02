/*
 * Turns raw settings into usable numbers along two paths: whole-number settings are rounded and
 * then bounded, while thresholds keep their fraction. On the first path a rounded result of 0
 * marks an unusable value, which the caller replaces with its default.
 */
#include "util/settings_range.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zr::util::settings {

namespace {

// Rounded, halves away from zero; 0 for anything that is not a finite
// number of at least 0.5.
double whole(double value) {
  if (!std::isfinite(value)) return 0;
  const double r = std::round(value);
  return r > 0 ? r : 0;
}

float positive_or(double value, float fallback) {
  if (!std::isfinite(value) || value <= 0) return fallback;
  // A double beyond float's range would become infinity.
  const double most = static_cast<double>(std::numeric_limits<float>::max());
  return static_cast<float>(std::min(value, most));
}

}  // namespace

uint32_t probe_interval_ms(double value) {
  const double ms = whole(value);
  // 0.4 rounds to 0 and gives 200, while 1 is raised to 100.
  if (ms == 0) return kDefaultIntervalMs;
  return static_cast<uint32_t>(std::clamp<double>(ms, kMinIntervalMs, kMaxIntervalMs));
}

uint32_t retention_hours(double value) {
  const double hours = whole(value);
  if (hours == 0) return kDefaultRetentionHours;
  // Bounded before the cast, as converting a double beyond uint32_t's range is undefined.
  return static_cast<uint32_t>(std::min<double>(hours, kMaxRetentionHours));
}

float loss_threshold_pct(double value) {
  return std::min(positive_or(value, kDefaultLossPct), 100.0f);
}

float latency_threshold_ms(double value) { return positive_or(value, kDefaultLatencyMs); }

float jitter_threshold_ms(double value) { return positive_or(value, kDefaultJitterMs); }

uint32_t stream_port(double value) {
  const double port = whole(value);
  // Tested after rounding: 1023.4 gives 8787, 1023.5 gives 1024.
  if (port <= 1023) return kDefaultStreamPort;
  return static_cast<uint32_t>(std::min<double>(port, 65535));
}

}  // namespace zr::util::settings
