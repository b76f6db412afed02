/*
 * Keeps a window of probe results and swaps its contents around an internet outage:
 * internet_lost() leaves only the outage's results in it and sets the earlier ones aside, and
 * internet_back() restores those.
 */
#include "engine/latency_history.h"

#include <algorithm>

namespace zr::engine {

void LatencyHistory::push(const metrics::ProbeResult& result) {
  if (window_.capacity() > 0 && window_.size() >= window_.capacity()) {
    if (fallen_.size() >= window_.capacity()) fallen_.pop_front();
    // Results pushed out are kept, up to one window's worth, so internet_lost() can refill the
    // earlier window.
    fallen_.push_back(window_.results().front());
  }
  window_.push(result);
}

// With capacity 4, a b fallen, c d e f held and 2 outage results, a b c d is set aside and e f
// stays.
void LatencyHistory::internet_lost(size_t outage_results) {
  const std::deque<metrics::ProbeResult>& held = window_.results();
  const size_t outage = std::min(outage_results, held.size());
  std::deque<metrics::ProbeResult> before = fallen_;
  // An outage longer than the window pushed some of its own out too.
  for (size_t extra = outage_results - outage; extra > 0 && !before.empty(); --extra)
    before.pop_back();
  before.insert(before.end(), held.begin(), held.end() - static_cast<std::ptrdiff_t>(outage));
  while (before.size() > window_.capacity()) before.pop_front();
  std::deque<metrics::ProbeResult> during(held.end() - static_cast<std::ptrdiff_t>(outage),
                                          held.end());
  before_ = std::move(before);
  fallen_.clear();
  window_.clear();
  for (const auto& r : during) window_.push(r);
}

void LatencyHistory::internet_back() {
  // Without an outage on record the window is left as it is.
  if (!before_) return;
  window_.clear();
  fallen_.clear();
  for (const auto& r : *before_) window_.push(r);
  before_.reset();
}

void LatencyHistory::clear() {
  window_.clear();
  fallen_.clear();
  before_.reset();
}

}  // namespace zr::engine
