// Model values for the history and recap panels' tests, gallery and
// benchmarks: incidents with their measurements and route traces, and
// recorded sessions with their timelines, placed relative to `now`.
// Figures pass through float, as the service stores them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/appmodel/types.h"

namespace app::gui::testing {

inline constexpr uint64_t kMinuteMs = 60'000;
inline constexpr uint64_t kHourMs = 60 * kMinuteMs;

// An ended incident of 20 s at the provider, on Wi-Fi at −61 dBm: the
// router and the provider's first hop answered, the route went silent from
// TTL 3 (so "The route died inside your ISP's network."), confidence 0.29
// as a 32-bit float, three checks (one failed), peak loss 100 %.
Incident providerOutage(std::string id, uint64_t start);
// Its detail: 12 measurements before, 5 during, 8 after.
IncidentDetail providerOutageDetail(std::string id, uint64_t start);
// An ended incident of 3.8 s on the wired local network: the router stopped
// answering (its check failed, with the service's five checks) and was back
// before the trace, started on the first bad tick, got past hop 3: hops 1
// to 3 silent, then through to the target at hop 6.
Incident routerFlap(std::string id, uint64_t start);
// Its detail: 10 measurements before, 4 during, 10 after.
IncidentDetail routerFlapDetail(std::string id, uint64_t start);
// An ongoing packet-loss incident on the local network, without a path.
Incident ongoingLoss(std::string id, uint64_t start);

// A finished game session of `length` with enough data and score `score`.
SessionSummary gameSession(std::string id, std::string label, uint64_t start, uint64_t length,
                           int64_t score);
// A finished three-hour call with a sample every 10 s, two incidents (one
// that began before the session) and three marked moments (one at a loss of
// 2 % or more), score 74, 5 less than the previous session.
SessionDetail threeHourCall(std::string id, uint64_t start);

// What the gallery's history lists show: sessions (the newest live) and
// incidents (the newest ongoing), newest first.
std::vector<SessionSummary> sessionList(uint64_t now);
std::vector<Incident> incidentList(uint64_t now);

}  // namespace app::gui::testing
