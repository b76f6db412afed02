// The 0-100 health score of one tick: up to 70 points for loss, 20 for the
// current failure run and 10 for latency above the baseline.
#pragma once

#include <cstdint>
#include <optional>

#include "netmon/window_metrics.h"

namespace zr::netmon {

// loss_ewma and baseline_ms are the pipeline's values after the tick.
uint8_t health_score(const WindowMetrics& w, float loss_ewma, std::optional<float> baseline_ms);

}  // namespace zr::netmon
