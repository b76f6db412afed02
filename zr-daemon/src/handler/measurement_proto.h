// A stored sample as a wire message.
#pragma once

#include "korvanelle/v1/korvanelle.pb.h"
#include "model/measurement.h"

namespace zr::handler {

// ts, latency_ms, jitter_ms and loss_pct; down_kbps, up_kbps and iface stay
// absent.
korvanelle::v1::Measurement measurement_to_proto(const model::Measurement& sample);

}  // namespace zr::handler
