// The tracked endpoint (a game, call or custom server): its window of probe
// results and the flags that say how far its probing has come. The engine
// owns one; the server probe task feeds it through ServerResults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/server_target.h"
#include "engine/thresholds.h"
#include "metrics/window.h"

namespace zr::engine {

struct ServerLeg {
  std::string label;
  bool present = false;
  uint8_t state = 0;  // 0 normal, 1 degraded, 2 failing
  std::optional<float> latency_ms;
  float jitter_ms = 0.0f;
  float loss_pct = 0.0f;
};

class ServerEndpoint {
 public:
  // Replaces (or clears) the target and starts its state afresh, even when
  // the same target is set again.
  void set_target(std::optional<ServerTarget> target);

  // Takes in the task's results, oldest first. A result whose round trip is
  // not a finite, non-negative number counts as no reply.
  void take_in(const std::vector<metrics::ProbeResult>& results, const Thresholds& thresholds);

  ServerLeg leg(const Thresholds& thresholds) const;

  // korvanelle.v1.EndpointProbeState number: 0 no target, 1 validating,
  // 2 reachable, 3 unavailable.
  int probe_state() const;

  const std::optional<ServerTarget>& target() const { return target_; }
  const metrics::MetricsWindow& window() const { return window_; }
  bool baseline() const { return baseline_; }
  bool reachable() const { return reachable_; }
  uint32_t samples() const { return samples_; }
  uint8_t fails() const { return fails_; }

 private:
  std::optional<ServerTarget> target_;
  metrics::MetricsWindow window_{100};
  metrics::WindowFigures figures_;  // window_'s, kept from the last change: leg() runs several times a tick
  uint32_t samples_ = 0;
  bool baseline_ = false;
  bool reachable_ = false;
  bool down_ = false;
  uint8_t fails_ = 0;
  uint8_t streak_ = 0;
};

}  // namespace zr::engine
