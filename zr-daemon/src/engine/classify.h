// The verdict classifier: from one tick's reachability, the latency
// window's figures, the thresholds, the reported network and the tracked
// endpoint, decides who is most likely at fault and how sure that is.
#pragma once

#include <optional>

#include "engine/probe.h"
#include "engine/server_endpoint.h"
#include "engine/thresholds.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "model/assessment.h"

namespace zr::engine {

// The internet controls' own figures over the recent ticks, known only
// while the latency target is not one of the controls (their echoes are
// then independent of the latency window's).
struct ControlFigures {
  float loss_pct = 0.0f;
  std::optional<float> latency_ms;  // mean round trip; none without a reply
};

// The router's own echoes over the recent ticks that echoed it, with the
// loss of the latency echo on those same ticks (see RouterWindow); known
// only once the router has answered some of them.
struct RouterFigures {
  uint32_t echoes = 0;
  float loss_pct = 0.0f;
  float beyond_loss_pct = 0.0f;
  float latency_ms = 0.0f;   // mean round trip of its replies
  uint32_t lost = 0;         // router echoes lost
  uint32_t beyond_lost = 0;  // latency echoes lost on the same ticks
};

// Loss beyond a router within the loss limit is put on the ISP's side only
// with this many router echoes, and this many more losses beyond it than
// at it (plus kBeyondPerRouterLoss for each loss at it): loss at the home
// network loses the router's echoes as often as the others, and so few
// losses at the router beside many beyond it are not its chance.
inline constexpr uint32_t kRouterEchoesForClean = 20;
inline constexpr uint32_t kBeyondLossesForClean = 5;
inline constexpr uint32_t kBeyondPerRouterLoss = 3;

struct ClassifyInput {
  Reachability reach;  // as judged over a span (see ReachSpan)
  std::optional<ControlFigures> controls;
  std::optional<RouterFigures> router;
  float latency_ms = 0.0f;  // the window's latency, 0 when it has none
  float jitter_ms = 0.0f;
  float loss_pct = 0.0f;
  Thresholds thresholds;
  const korvanelle::v1::NetworkContext* network = nullptr;
  const ServerEndpoint* server = nullptr;
  bool server_pinned = false;
};

struct Classified {
  model::Assessment assessment;
  // The figures the incident detector is to use this tick: the tracked
  // endpoint's when the remote-service rule decided, else the window's.
  float latency_ms = 0.0f;
  float jitter_ms = 0.0f;
  float loss_pct = 0.0f;
};

// Writes the judgement into `out`, reusing the memory of its strings and
// evidence: the engine keeps one from tick to tick.
void classify(const ClassifyInput& in, Classified& out);

inline Classified classify(const ClassifyInput& in) {
  Classified out;
  classify(in, out);
  return out;
}

}  // namespace zr::engine
