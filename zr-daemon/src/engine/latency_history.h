// The latency target's window across outages.
//
// While the internet is away (as ReachSpan judges it) the window holds the
// outage's results alone, so the figures show the outage. When it comes
// back, the outage's results are dropped and the window takes back what it
// held before the outage began: the last results that describe the path,
// which the new ones push out as they come. Starting afresh instead left
// one or two results to judge by, and a single reply read as 0 % loss: a
// healthy verdict right after an outage (or in the middle of loss whose
// spells looked like one), while a single miss read as 100 %.
//
// Plain values, no locking: the engine calls it under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "metrics/window.h"

namespace zr::engine {

class LatencyHistory {
 public:
  explicit LatencyHistory(size_t capacity = 100) : window_(capacity) {}

  // A tick's result.
  void push(const metrics::ProbeResult& result);

  // The internet went away: called on the tick that judged it so, before
  // that tick's result is pushed; the outage began `outage_results`
  // results ago (those already pushed that belong to it).
  void internet_lost(size_t outage_results);
  // The internet is back: called on the tick that judged it so, before
  // that tick's result is pushed.
  void internet_back();

  // Forgets everything, including an outage in progress.
  void clear();

  const metrics::MetricsWindow& window() const { return window_; }

 private:
  metrics::MetricsWindow window_;
  // The results that fell out of the window lately (at most its capacity):
  // an outage's first results, pushed before it was judged one, push out
  // results from before it that the window is to take back.
  std::deque<metrics::ProbeResult> fallen_;
  // What the window held before the outage began; set while one lasts.
  std::optional<std::deque<metrics::ProbeResult>> before_;
};

}  // namespace zr::engine
