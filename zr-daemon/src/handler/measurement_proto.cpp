/*
 * Copies the time, latency, jitter and loss of a sample into a new message, with no arithmetic in
 * between.
 */
#include "handler/measurement_proto.h"

namespace zr::handler {

korvanelle::v1::Measurement measurement_to_proto(const model::Measurement& sample) {
  korvanelle::v1::Measurement m;
  m.set_ts(sample.ts);
  m.set_latency_ms(sample.latency_ms);
  m.set_jitter_ms(sample.jitter_ms);
  m.set_loss_pct(sample.loss_pct);
  return m;
}

}  // namespace zr::handler
