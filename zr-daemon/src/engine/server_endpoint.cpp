/*
 * Folds batches of probe results into a window, counters and flags, then derives a leg state and a
 * probe state from them. Order matters in take_in, since runs of failures and replies are counted
 * across calls. It also refreshes the cached figures that leg reads, and set_target resets
 * everything together.
 */
#include "engine/server_endpoint.h"

#include <cmath>
#include <limits>

#include "util/tick_path.h"

namespace zr::engine {

void ServerEndpoint::set_target(std::optional<ServerTarget> target) {
  target_ = std::move(target);
  window_ = metrics::MetricsWindow(100);
  figures_ = window_.figures();
  samples_ = 0;
  baseline_ = reachable_ = down_ = false;
  fails_ = streak_ = 0;
}

void ServerEndpoint::take_in(const std::vector<metrics::ProbeResult>& results, const Thresholds& th) {
  for (metrics::ProbeResult r : results) {
    if (r.rtt_ms && !(std::isfinite(*r.rtt_ms) && *r.rtt_ms >= 0.0f)) r.rtt_ms.reset();
    // Stops at the maximum; wrapping to 0 would make probe_state report an unreachable target as
    // validating again.
    if (samples_ != std::numeric_limits<uint32_t>::max()) ++samples_;
    if (r.rtt_ms) {
      reachable_ = true;
      if (*r.rtt_ms <= th.latency_ms) baseline_ = true;
      fails_ = 0;
      if (down_) {
        if (streak_ < 255) ++streak_;
        if (streak_ >= 3) {
          // Three replies in a row: the window starts afresh with this one.
          window_.clear();
          streak_ = 0;
          down_ = false;
        }
      }
    } else {
      if (fails_ < 255) ++fails_;
      streak_ = 0;
      // A single miss is enough: 20, none, 20, 20, 20 leaves only the last reply in the window.
      down_ = true;
    }
    window_.push(r);
  }
  if (!results.empty()) figures_ = window_.figures();
}

ZR_TICK_PATH ServerLeg ServerEndpoint::leg(const Thresholds& th) const {
  ServerLeg leg;
  if (!target_) return leg;
  leg.label = target_->label;
  leg.present = true;
  if (window_.empty() || !reachable_) return leg;

  leg.latency_ms = figures_.latency_ms;
  leg.jitter_ms = figures_.jitter_ms;
  leg.loss_pct = figures_.loss_pct;
  const size_t n = window_.size();
  const float L = th.latency_ms;
  const float P = th.loss_pct;
  const bool has = leg.latency_ms.has_value();
  const float lat = leg.latency_ms.value_or(0.0f);

  // Without the has check, the 0 fallback in lat would pass for a perfect latency.
  if (!has || fails_ > 2) {
    leg.state = 2;
  } else if (n <= 4) {
    // Loss is left out here, as one miss in four results would already be 25%.
    if (lat > 2 * L) leg.state = 2;
    else if (fails_ >= 1 || lat > L) leg.state = 1;
    else leg.state = 0;
  } else {
    if (leg.loss_pct > 3 * P || lat > 2 * L) leg.state = 2;
    else if (fails_ >= 1 || leg.loss_pct > P || lat > L) leg.state = 1;
    else leg.state = 0;
  }
  return leg;
}

int ServerEndpoint::probe_state() const {
  if (!target_) return 0;
  // Stays 2 through later outages, because only set_target clears reachable_; leg shows those
  // instead.
  if (reachable_) return 2;
  return samples_ > 4 ? 3 : 1;
}

}  // namespace zr::engine
