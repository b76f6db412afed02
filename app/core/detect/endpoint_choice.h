// Scoring an application's public endpoints: which host it most likely
// plays, calls or streams with, and the TCP port by which the service can
// measure that host.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/endpoint.h"

namespace app::detect {

// Streak counts keyed by "<lowercased id>|<host>".
using StreakMap = std::map<std::string, int, std::less<>>;

// False for 443, 53, 0 and 123 (web, DNS, time); a UDP socket on any other
// port is a media socket.
bool isLikelyRealtimeUDPPort(uint32_t port);

// 443 if present, else 80, else the smallest; none for an empty list.
std::optional<uint32_t> preferredTCPPort(const std::vector<uint32_t>& ports);

// The best-scoring host of `endpoints` (ties: the host text that sorts
// first); none for an empty list. `id` is the lowercased application id
// that keys `streaks`; a preferred host with media UDP earns a bonus.
std::optional<EndpointChoice> bestEndpoint(const std::vector<Endpoint>& endpoints,
                                           std::string_view id, const StreakMap& streaks,
                                           const std::optional<std::string>& preferredHost);

}  // namespace app::detect
