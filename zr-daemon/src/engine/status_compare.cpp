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
  std::string out;
  display_encoding_in_place(a, last_uptime_ms, out);
  return out;
}

namespace {

// What round_for_display and the uptime rule change, to be put back.
struct DisplayFields {
  struct Figures {
    float latency_ms, jitter_ms, loss_pct;
  };
  uint64_t uptime_ms;
  float confidence, ewma_loss;
  Figures metrics, server_metrics;
};

DisplayFields::Figures figures_of(const korvanelle::v1::Metrics& m) {
  return {m.latency_ms(), m.jitter_ms(), m.loss_pct()};
}

void put_back(korvanelle::v1::Metrics* m, const DisplayFields::Figures& f) {
  if (m->has_latency_ms()) m->set_latency_ms(f.latency_ms);
  m->set_jitter_ms(f.jitter_ms);
  m->set_loss_pct(f.loss_pct);
}

}  // namespace

void display_encoding_in_place(korvanelle::v1::Status& s, std::optional<uint64_t> last_uptime_ms, std::string& out) {
  const DisplayFields kept{s.uptime_ms(), s.confidence(), s.ewma_loss(), figures_of(s.metrics()),
                           figures_of(s.server_metrics())};
  if (last_uptime_ms && s.uptime_ms() / 60'000 == *last_uptime_ms / 60'000) s.set_uptime_ms(*last_uptime_ms);
  round_for_display(s);
  // Field by field over the whole message: encodings of two statuses are
  // equal exactly when every field is (the schema has no maps, and both come
  // from this process, so no unknown fields).
  s.SerializeToString(&out);
  s.set_uptime_ms(kept.uptime_ms);
  s.set_confidence(kept.confidence);
  s.set_ewma_loss(kept.ewma_loss);
  if (s.has_metrics()) put_back(s.mutable_metrics(), kept.metrics);
  if (s.has_server_metrics()) put_back(s.mutable_server_metrics(), kept.server_metrics);
}

bool status_differs(const korvanelle::v1::Status& next, const korvanelle::v1::Status& last) {
  return display_encoding(next, last.uptime_ms()) != display_encoding(last);
}

}  // namespace zr::engine
