/*
 * Adds weighted penalties for loss, failure run and latency, and turns their sum into a whole
 * score.
 */
#include "netmon/health.h"

#include <algorithm>
#include <cmath>

namespace zr::netmon {

namespace {
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
}  // namespace

uint8_t health_score(const WindowMetrics& w, float loss_ewma, std::optional<float> baseline_ms) {
  // A NaN on either side is ignored rather than allowed to poison the score.
  float loss_term = w.loss_pct / 100.0f;
  // The larger of window loss and average counts: 30 % against 0.1 uses 0.3.
  if (std::isnan(loss_term) || (!std::isnan(loss_ewma) && loss_ewma > loss_term)) loss_term = loss_ewma;
  if (std::isnan(loss_term)) loss_term = 0.0f;
  loss_term = clamp01(loss_term);

  const float run_term = std::min(static_cast<float>(w.loss_run) / 5.0f, 1.0f);

  float latency_penalty = 0.0f;
  if (w.sample_count > 0 && w.reply_count == 0) {
    latency_penalty = 0.1f;
  } else if (w.sample_count > 0 && w.p95_ms && baseline_ms && *baseline_ms > 0.0f) {
    // Twice the baseline costs 5 points; three times or more costs the full 10.
    latency_penalty = 0.1f * std::clamp((*w.p95_ms / *baseline_ms - 1.0f) * 0.5f, 0.0f, 1.0f);
  }

  const float s = clamp01((0.2f * run_term + 0.7f * loss_term) + latency_penalty);
  float score = std::round(100.0f * (1.0f - s));  // halves away from zero
  // The negated test also catches NaN, which must not reach the integer cast.
  if (!(score >= 0.0f)) score = 0.0f;
  return static_cast<uint8_t>(std::min(score, 100.0f));
}

}  // namespace zr::netmon
