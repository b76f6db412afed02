// What start-up takes from the stored configuration before the engine
// exists: thresholds, probe interval, history retention and whether to start
// paused. Pure functions of the configuration, so every rule is testable.
#pragma once

#include <cstdint>
#include <string>

namespace korvanelle::v1 {
class Config;
}

namespace daemon_main {

struct ThresholdValues {
  float loss_pct = 2.0f;
  float latency_ms = 150.0f;
  float jitter_ms = 30.0f;
};

// Defaults, each replaced by the monitoring section's value only when that
// is above 0 (NaN is not).
ThresholdValues thresholds_from(const korvanelle::v1::Config& config);

// 200 without a monitoring section or with interval_ms 0; else clamped to
// 100..10000.
uint64_t interval_ms_from(const korvanelle::v1::Config& config);

// Hours from the logs section (2 when absent or 0, at most 168), in ms.
uint64_t retention_ms_from(const korvanelle::v1::Config& config);

// True only when a general section says not to start monitoring on launch.
bool starts_paused(const korvanelle::v1::Config& config);

// Shortest decimal form that reads back as the same float, never in
// exponent form: 2.0 -> "2", 2.5 -> "2.5", 0.1f -> "0.1".
std::string shortest_decimal(float value);

// "thresholds: loss={}% latency={}ms jitter={}ms" with the "[zr-daemon] " prefix.
std::string thresholds_line(const ThresholdValues& t);

}  // namespace daemon_main
