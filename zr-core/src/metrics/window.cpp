#include "metrics/window.h"

#include <cmath>

namespace zr::metrics {

void MetricsWindow::push(const ProbeResult& result) {
  if (capacity_ == 0) return;
  while (results_.size() >= capacity_) results_.pop_front();
  results_.push_back(result);
}

// All sums run in single precision, oldest first, so figures match the
// stored history bit for bit whatever the platform's float evaluation.
std::optional<float> MetricsWindow::latency_ms() const {
  float sum = 0.0f;
  unsigned count = 0;
  for (const auto& r : results_) {
    if (!r.rtt_ms) continue;
    sum += *r.rtt_ms;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / static_cast<float>(count);
}

float MetricsWindow::jitter_ms() const {
  float sum = 0.0f;
  unsigned count = 0;
  std::optional<float> prev;
  for (const auto& r : results_) {
    if (!r.rtt_ms) continue;
    if (prev) {
      sum += std::fabs(*r.rtt_ms - *prev);
      ++count;
    }
    prev = r.rtt_ms;
  }
  if (count == 0) return 0.0f;
  return sum / static_cast<float>(count);
}

float MetricsWindow::loss_pct() const {
  if (results_.empty()) return 0.0f;
  unsigned lost = 0;
  for (const auto& r : results_) {
    if (!r.rtt_ms) ++lost;
  }
  return static_cast<float>(lost) / static_cast<float>(results_.size()) * 100.0f;
}

}  // namespace zr::metrics
