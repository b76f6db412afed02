// The last N probe results of one target and the figures the status, the
// stored samples and the verdict are built from. Plain value computations:
// nothing here logs, fails or blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace zr::metrics {

struct ProbeResult {
  std::optional<float> rtt_ms;  // absent: the probe got no reply
  uint64_t at_ms = 0;           // epoch milliseconds
};

// The window's three figures, as latency_ms(), jitter_ms() and loss_pct()
// give them one at a time.
struct WindowFigures {
  std::optional<float> latency_ms;
  float jitter_ms = 0.0f;
  float loss_pct = 0.0f;
};

class MetricsWindow {
 public:
  explicit MetricsWindow(size_t capacity = 100) : capacity_(capacity) {}

  // Appends; when full, the oldest result falls out first.
  void push(const ProbeResult& result);
  void clear() { results_.clear(); }

  // All three figures in one pass over the results.
  WindowFigures figures() const;

  // Mean round trip of the results that have one; absent when none has.
  std::optional<float> latency_ms() const;
  // Mean absolute difference between successive round trips. Missing replies
  // are skipped, so the replies on either side of a gap are neighbours.
  // 0 with fewer than two round trips.
  float jitter_ms() const;
  // Percentage of results without a round trip; 0 for an empty window.
  float loss_pct() const;

  size_t size() const { return results_.size(); }
  bool empty() const { return results_.empty(); }
  size_t capacity() const { return capacity_; }
  const std::deque<ProbeResult>& results() const { return results_; }

 private:
  std::deque<ProbeResult> results_;
  size_t capacity_;
};

}  // namespace zr::metrics
