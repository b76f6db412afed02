#include "netmon/window_metrics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "util/tick_path.h"

namespace zr::netmon::metrics {

namespace {

uint64_t cutoff_of(uint64_t now_ms, uint64_t window_ms) { return now_ms > window_ms ? now_ms - window_ms : 0; }

// One tick inside the window.
void take(WindowMetrics& m, const RawProbe& p, std::vector<float>& rtts) {
  ++m.sample_count;
  if (p.outcome == model::EchoStatus::Reply) {
    ++m.reply_count;
    rtts.push_back(static_cast<float>(p.rtt_us) / 1000.0f);
  }
}

// The figures once every tick of the window has been taken.
WindowMetrics finish(WindowMetrics m, const std::deque<RawProbe>& raw, std::vector<float>& rtts) {
  if (m.sample_count > 0) {
    m.loss_pct = static_cast<float>(m.sample_count - m.reply_count) /
                 static_cast<float>(m.sample_count) * 100.0f;
  }

  if (!rtts.empty()) {
    const size_t k = rtts.size();
    // Rank in single precision, as the stored history was computed:
    // ceil(k * 0.95f), so k = 1, 2, 20, 100 give indices 0, 1, 18, 94.
    // The value at a rank does not depend on the order the round trips
    // were taken in.
    const float c = std::ceil(static_cast<float>(k) * 0.95f);
    size_t index = 0;
    if (c >= 1.0f) index = std::min(k - 1, static_cast<size_t>(c) - 1);
    std::nth_element(rtts.begin(), rtts.begin() + static_cast<std::ptrdiff_t>(index), rtts.end());
    m.p95_ms = rtts[index];
  }

  for (auto it = raw.rbegin(); it != raw.rend() && it->outcome != model::EchoStatus::Reply; ++it) ++m.loss_run;
  return m;
}

}  // namespace

WindowMetrics derive_window(const std::deque<RawProbe>& raw, uint64_t now_ms, uint64_t window_ms) {
  const uint64_t cutoff = cutoff_of(now_ms, window_ms);
  WindowMetrics m;
  std::vector<float> rtts;
  rtts.reserve(128);
  for (const auto& p : raw) {
    if (p.at_ms >= cutoff) take(m, p, rtts);
  }
  return finish(m, raw, rtts);
}

ZR_TICK_PATH WindowMetrics derive_window_ordered(const std::deque<RawProbe>& raw, uint64_t now_ms,
                                                 uint64_t window_ms, std::vector<float>& rtts) {
  const uint64_t cutoff = cutoff_of(now_ms, window_ms);
  WindowMetrics m;
  rtts.clear();
  for (auto it = raw.rbegin(); it != raw.rend() && it->at_ms >= cutoff; ++it) take(m, *it, rtts);
  return finish(m, raw, rtts);
}

}  // namespace zr::netmon::metrics
