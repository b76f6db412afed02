/*
 * Turns the stored protobuf configuration into the plain values start-up needs. The numeric
 * readers check that a section is present, then treat zero as unset, so a missing section and an
 * unfilled number end in the same default. Numbers beyond a limit are pulled back to it, not
 * rejected. Nothing is kept between calls, so the readers can run in any order.
 */
#include "main/startup_config.h"

#include <algorithm>
#include <charconv>

#include "korvanelle/v1/korvanelle.pb.h"

namespace daemon_main {

namespace {

constexpr uint64_t kDefaultIntervalMs = 200;
constexpr uint64_t kMinIntervalMs = 100;
constexpr uint64_t kMaxIntervalMs = 10'000;
constexpr uint64_t kDefaultRetentionHours = 2;
constexpr uint64_t kMaxRetentionHours = 168;
constexpr uint64_t kMsPerHour = 3'600'000;

void take_if_positive(float stored, float& value) {
  if (stored > 0.0f) value = stored;
}

}  // namespace

ThresholdValues thresholds_from(const korvanelle::v1::Config& config) {
  ThresholdValues t;
  if (config.has_monitoring()) {
    const auto& m = config.monitoring();
    take_if_positive(m.loss_threshold_pct(), t.loss_pct);
    take_if_positive(m.latency_threshold_ms(), t.latency_ms);
    take_if_positive(m.jitter_threshold_ms(), t.jitter_ms);
  }
  return t;
}

uint64_t interval_ms_from(const korvanelle::v1::Config& config) {
  if (!config.has_monitoring() || config.monitoring().interval_ms() == 0) return kDefaultIntervalMs;
  // Zero was handled above because clamping it would give 100, not the default 200. Otherwise 50
  // becomes 100 and 20000 becomes 10000.
  return std::clamp<uint64_t>(config.monitoring().interval_ms(), kMinIntervalMs, kMaxIntervalMs);
}

uint64_t retention_ms_from(const korvanelle::v1::Config& config) {
  uint64_t hours = kDefaultRetentionHours;
  if (config.has_logs() && config.logs().retention_hours() != 0) {
    // The cap applies to hours, before the conversion: 500 becomes 168, which gives 604,800,000
    // ms.
    hours = std::min<uint64_t>(config.logs().retention_hours(), kMaxRetentionHours);
  }
  return hours * kMsPerHour;
}

bool starts_paused(const korvanelle::v1::Config& config) {
  return config.has_general() && !config.general().start_monitoring_on_launch();
}

std::string shortest_decimal(float value) {
  // Fixed notation with no precision asks for the shortest digits that
  // round-trip; 40 digits before the point cover FLT_MAX.
  char buf[64];
  // to_chars writes no terminating zero, so the string is built from the range ending at res.ptr.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::string thresholds_line(const ThresholdValues& t) {
  return "[zr-daemon] thresholds: loss=" + shortest_decimal(t.loss_pct) +
         "% latency=" + shortest_decimal(t.latency_ms) +
         "ms jitter=" + shortest_decimal(t.jitter_ms) + "ms";
}

}  // namespace daemon_main
