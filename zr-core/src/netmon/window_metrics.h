// The last 10 seconds of the latency echo's raw history, reduced to the
// figures the health score and the network state machine need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "model/codes.h"

namespace zr::netmon {

// One tick of the latency echo as the pipeline keeps it.
struct RawProbe {
  model::EchoStatus outcome = model::EchoStatus::Reply;
  uint32_t rtt_us = 0;  // only meaningful for a Reply
  uint64_t tick = 0;     // engine tick number, the first is 1
  uint64_t at_ms = 0;    // epoch milliseconds
};

struct WindowMetrics {
  size_t sample_count = 0;  // ticks inside the window
  size_t reply_count = 0;   // of which replied
  float loss_pct = 0.0f;
  std::optional<float> p95_ms;  // absent without a reply in the window
  uint32_t loss_run = 0;  // failures at the end of the whole history
};

namespace metrics {

// The window is every tick stamped at or after now - window_ms (saturating),
// wherever it sits in the history, so a tick stamped in the future after the
// wall clock stepped back stays in. loss_run alone looks past the window.
WindowMetrics derive_window(const std::deque<RawProbe>& raw, uint64_t now_ms, uint64_t window_ms);

// The same figures for a history the caller knows to be in time order (no
// tick stamped before the one ahead of it): the window is then the newest
// ticks, and only those are read. `rtts` is scratch space the caller keeps
// between calls so that a tick allocates nothing.
WindowMetrics derive_window_ordered(const std::deque<RawProbe>& raw, uint64_t now_ms, uint64_t window_ms,
                                    std::vector<float>& rtts);

}  // namespace metrics
}  // namespace zr::netmon
