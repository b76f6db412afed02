// The alert limits the engine judges by; set whole.
#pragma once

namespace zr::engine {

struct Thresholds {
  float loss_pct = 2.0f;
  float latency_ms = 150.0f;
  float jitter_ms = 30.0f;
};

}  // namespace zr::engine
