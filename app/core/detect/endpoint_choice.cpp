/*
 * Picks the host an application most likely talks to. bestEndpoint groups the endpoints by host,
 * scoreHost turns each group into points and a summary, and the highest total wins. UDP on a media
 * port weighs most, while TCP mainly supplies a port to measure by. Nothing is kept between calls:
 * the streaks and the preferred host come from the caller.
 */
#include "core/detect/endpoint_choice.h"

#include <algorithm>
#include <set>

namespace app::detect {

bool isLikelyRealtimeUDPPort(uint32_t port) {
  return port != 443 && port != 53 && port != 0 && port != 123;
}

std::optional<uint32_t> preferredTCPPort(const std::vector<uint32_t>& ports) {
  if (ports.empty()) return std::nullopt;
  const std::set<uint32_t> distinct(ports.begin(), ports.end());
  if (distinct.count(443)) return 443;
  if (distinct.count(80)) return 80;
  return *distinct.begin();
}

namespace {

struct HostTraffic {
  std::vector<uint32_t> udpPorts;
  std::vector<uint32_t> tcpPorts;
};

// One UDP socket on 50000 and one TCP connection to 443 give 35 + 8 + 100 + 90 = 233 with no
// streak or preference.
EndpointChoice scoreHost(const std::string& host, const HostTraffic& t, std::string_view id,
                         const StreakMap& streaks, const std::optional<std::string>& preferredHost) {
  const auto media = std::count_if(t.udpPorts.begin(), t.udpPorts.end(), isLikelyRealtimeUDPPort);
  const auto tcpPort = preferredTCPPort(t.tcpPorts);
  int64_t streak = 0;
  std::string key(id);
  key += '|';
  key += host;
  if (auto it = streaks.find(key); it != streaks.end()) streak = it->second;

  const int64_t udp = static_cast<int64_t>(t.udpPorts.size());
  const int64_t tcp = static_cast<int64_t>(t.tcpPorts.size());
  // The caps on streak, UDP and TCP counts limit these terms to 120, 420 and 64, so a crowd of
  // sockets can't grow the score without bound.
  int64_t score = std::min<int64_t>(streak, 10) * 12 + std::min<int64_t>(udp, 12) * 35 +
                  std::min<int64_t>(tcp, 8) * 8;
  if (media > 0) score += 100;
  if (udp > 0 && tcpPort) score += 90;
  if (preferredHost && *preferredHost == host && media > 0) score += 140;

  EndpointChoice c;
  if (udp > 0) {
    c.transportSummary = tcpPort ? "Live UDP traffic · measurable fallback"
                                 : "Live UDP traffic · ICMP validation";
  } else {
    c.transportSummary = "Live TCP session";
    const bool webOnly = std::all_of(t.tcpPorts.begin(), t.tcpPorts.end(),
                                     [](uint32_t p) { return p == 443 || p == 80; });
    // Can take the score below zero: a single connection to 443 gives 8 - 35 = -27.
    if (webOnly) score -= 35;
  }
  c.host = host;
  c.targetPort = tcpPort.value_or(0);
  c.score = score;
  c.hasMediaUDP = media > 0;
  c.hasTCPFallback = tcpPort.has_value();
  return c;
}

}  // namespace

std::optional<EndpointChoice> bestEndpoint(const std::vector<Endpoint>& endpoints,
                                           std::string_view id, const StreakMap& streaks,
                                           const std::optional<std::string>& preferredHost) {
  // Ordered by host text, so the first of equal scores is the one that
  // sorts first.
  std::map<std::string, HostTraffic> hosts;
  for (const auto& e : endpoints) {
    auto& t = hosts[e.host];
    (e.transport == Transport::udp ? t.udpPorts : t.tcpPorts).push_back(e.port);
  }
  std::optional<EndpointChoice> best;
  for (const auto& [host, traffic] : hosts) {
    auto c = scoreHost(host, traffic, id, streaks, preferredHost);
    // The strict comparison keeps the earlier host on a tie, which the map's order makes the one
    // that sorts first.
    if (!best || c.score > best->score) best = std::move(c);
  }
  return best;
}

}  // namespace app::detect
