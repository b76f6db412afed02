// One stored sample of the latency target's window.
#pragma once

#include <cstdint>

namespace zr::model {

struct Measurement {
  uint64_t ts = 0;  // epoch milliseconds of the tick
  float latency_ms = 0.0f;  // 0 when the window holds no reply
  float jitter_ms = 0.0f;
  float loss_pct = 0.0f;
};

}  // namespace zr::model
