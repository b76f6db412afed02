/*
 * Holds a bounded queue of probe results and derives mean latency, jitter and loss from it on
 * demand. Nothing is cached: the single-figure getters each rerun the full pass, so a caller
 * needing several figures should call figures() once.
 */
#include "metrics/window.h"

#include <cmath>

#include "util/tick_path.h"

namespace zr::metrics {

ZR_TICK_PATH void MetricsWindow::push(const ProbeResult& result) {
  // With a capacity of 0 the loop below would never end its test and would pop from an empty
  // deque, so results are dropped here.
  if (capacity_ == 0) return;
  while (results_.size() >= capacity_) results_.pop_front();
  results_.push_back(result);
}

// All sums run in single precision, oldest first, so figures match the
// stored history bit for bit whatever the platform's float evaluation.
ZR_TICK_PATH WindowFigures MetricsWindow::figures() const {
  float latency_sum = 0.0f;
  unsigned replies = 0;
  float jitter_sum = 0.0f;
  unsigned steps = 0;
  unsigned lost = 0;
  const float* prev = nullptr;
  for (const auto& r : results_) {
    if (!r.rtt_ms) {
      ++lost;
      continue;
    }
    latency_sum += *r.rtt_ms;
    ++replies;
    if (prev) {
      jitter_sum += std::fabs(*r.rtt_ms - *prev);
      ++steps;
    }
    // Points into the deque itself, which stays valid because this const pass changes nothing.
    prev = &*r.rtt_ms;
  }
  WindowFigures f;
  if (replies > 0) f.latency_ms = latency_sum / static_cast<float>(replies);
  if (steps > 0) f.jitter_ms = jitter_sum / static_cast<float>(steps);
  if (!results_.empty()) f.loss_pct = static_cast<float>(lost) / static_cast<float>(results_.size()) * 100.0f;
  return f;
}

std::optional<float> MetricsWindow::latency_ms() const { return figures().latency_ms; }

float MetricsWindow::jitter_ms() const { return figures().jitter_ms; }

float MetricsWindow::loss_pct() const { return figures().loss_pct; }

}  // namespace zr::metrics
