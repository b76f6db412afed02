#include "daemon_main/startup_config.h"

#include <charconv>

namespace zr::daemon_main {

bool starts_paused(const korvanelle::v1::Config& config) {
  return config.has_general() && !config.general().start_monitoring_on_launch();
}

std::string shortest_decimal(float value) {
  // Fixed notation without a precision gives the shortest digits that
  // read back as the same float; 64 bytes hold FLT_MAX's 39 digits.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::string thresholds_line(const store::EffectiveThresholds& t) {
  return "[zr-daemon] thresholds: loss=" + shortest_decimal(t.loss_pct) +
         "% latency=" + shortest_decimal(t.latency_ms) +
         "ms jitter=" + shortest_decimal(t.jitter_ms) + "ms";
}

}  // namespace zr::daemon_main
