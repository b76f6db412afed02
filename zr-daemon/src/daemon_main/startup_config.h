// Start-up's reading of the stored configuration beyond the effective
// values the configuration module computes: whether to start paused, and
// the thresholds line.
#pragma once

#include <string>

#include "store/config.h"

namespace zr::daemon_main {

// True only when a general section says not to start monitoring on launch;
// a configuration without one starts monitoring.
bool starts_paused(const korvanelle::v1::Config& config);

// Shortest decimal form that reads back as the same float, never in
// exponent form: 2.0 -> "2", 2.5 -> "2.5", 0.1f -> "0.1".
std::string shortest_decimal(float value);

// "[zr-daemon] thresholds: loss={}% latency={}ms jitter={}ms".
std::string thresholds_line(const store::EffectiveThresholds& t);

}  // namespace zr::daemon_main
