#include "engine/status_compare.h"

#include <cmath>
#include <string>

namespace zr::engine {

namespace {

// round(x / step) * step in single precision; "+ 0.0f" turns a rounded -0
// into +0 so that it compares equal to 0 byte for byte.
float round_to(float x, float step) { return std::round(x / step) * step + 0.0f; }

void round_metrics(korvanelle::v1::Metrics* m) {
  if (m->has_latency_ms()) m->set_latency_ms(round_to(m->latency_ms(), 1.0f));
  m->set_jitter_ms(round_to(m->jitter_ms(), 1.0f));
  m->set_loss_pct(round_to(m->loss_pct(), 0.1f));
}

}  // namespace

void round_for_display(korvanelle::v1::Status& s) {
  if (s.has_metrics()) round_metrics(s.mutable_metrics());
  if (s.has_server_metrics()) round_metrics(s.mutable_server_metrics());
  s.set_confidence(round_to(s.confidence(), 0.01f));
  s.set_ewma_loss(round_to(s.ewma_loss(), 0.001f));
}

std::string display_encoding(const korvanelle::v1::Status& s, std::optional<uint64_t> last_uptime_ms) {
  korvanelle::v1::Status a = s;
  if (last_uptime_ms && a.uptime_ms() / 60'000 == *last_uptime_ms / 60'000) a.set_uptime_ms(*last_uptime_ms);
  round_for_display(a);
  // Field by field over the whole message: encodings of two statuses are
  // equal exactly when every field is (the schema has no maps, and both come
  // from this process, so no unknown fields).
  std::string out;
  a.SerializeToString(&out);
  return out;
}

bool status_differs(const korvanelle::v1::Status& next, const korvanelle::v1::Status& last) {
  return display_encoding(next, last.uptime_ms()) != display_encoding(last);
}

}  // namespace zr::engine
