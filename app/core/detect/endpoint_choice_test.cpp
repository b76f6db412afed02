/*
 * Checks the port rules on their own, then the scoring through bestEndpoint, since scoreHost is
 * private to its source file. Expected scores are often written as sums, such as 24 - 35, to show
 * which terms they come from. Later tests add streaks, a preferred host and competing hosts on top
 * of the 233-point base case.
 */
#include "core/detect/endpoint_choice.h"

#include <gtest/gtest.h>

namespace app::detect {
namespace {

// These two helpers keep the tables short and fix the transport, so a row can't mix up its UDP and
// TCP ports by a wrong enum value.
Endpoint udp(const std::string& host, uint32_t port) { return {host, port, Transport::udp}; }
Endpoint tcp(const std::string& host, uint32_t port) { return {host, port, Transport::tcp}; }

// Port 80 counts as media for UDP although it is a web port for TCP; only the four listed ports
// are excluded. The preferred TCP port doesn't depend on list order, and duplicates change
// nothing.
TEST(EndpointPorts, MediaPortsAndPreferredTCPPort) {
  for (uint32_t port : {443u, 53u, 0u, 123u}) EXPECT_FALSE(isLikelyRealtimeUDPPort(port)) << port;
  for (uint32_t port : {3478u, 50000u, 3074u, 80u, 1u, 65535u}) {
    EXPECT_TRUE(isLikelyRealtimeUDPPort(port)) << port;
  }
  EXPECT_EQ(preferredTCPPort({}), std::nullopt);
  EXPECT_EQ(preferredTCPPort({8080, 443, 80}), 443u);
  EXPECT_EQ(preferredTCPPort({8080, 80, 80}), 80u);
  EXPECT_EQ(preferredTCPPort({8443, 3074}), 3074u);
}

// Each row uses a single host, so the choice is fixed and only its fields are under test. UDP 443
// earns 35 for the socket but no media bonus, while 3478 earns 35 + 100. Adding 8080 to 443 lifts
// the web-only penalty, leaving 2 * 8 = 16.
TEST(BestEndpoint, ScoresAndSummaries) {
  const StreakMap none;
  const struct {
    const char* name;
    std::vector<Endpoint> endpoints;
    int64_t score;
    uint32_t targetPort;
    const char* summary;
    bool media;
    bool fallback;
  } cases[] = {
      {"udp 50000 and tcp 443", {udp("1.1.1.1", 50000), tcp("1.1.1.1", 443)}, 233, 443,
       "Live UDP traffic · measurable fallback", true, true},
      {"udp 443 alone", {udp("1.1.1.1", 443)}, 35, 0, "Live UDP traffic · ICMP validation", false,
       false},
      {"udp 3478 alone", {udp("1.1.1.1", 3478)}, 135, 0, "Live UDP traffic · ICMP validation", true,
       false},
      {"tcp 443 only (web)", {tcp("1.1.1.1", 443), tcp("1.1.1.1", 443), tcp("1.1.1.1", 443)},
       24 - 35, 443, "Live TCP session", false, true},
      {"tcp 443 ten times: eight count", std::vector<Endpoint>(10, tcp("1.1.1.1", 443)), 64 - 35, 443,
       "Live TCP session", false, true},
      {"tcp 443 and 8080: not web-only", {tcp("1.1.1.1", 443), tcp("1.1.1.1", 8080)}, 16, 443,
       "Live TCP session", false, true},
      {"tcp 8443 and 3074", {tcp("1.1.1.1", 8443), tcp("1.1.1.1", 3074)}, 16, 3074,
       "Live TCP session", false, true},
      {"fifteen udp sockets: twelve count", std::vector<Endpoint>(15, udp("1.1.1.1", 9000)),
       12 * 35 + 100, 0, "Live UDP traffic · ICMP validation", true, false},
  };
  for (const auto& c : cases) {
    auto choice = bestEndpoint(c.endpoints, "app", none, std::nullopt);
    ASSERT_TRUE(choice) << c.name;
    EXPECT_EQ(choice->host, "1.1.1.1") << c.name;
    EXPECT_EQ(choice->score, c.score) << c.name;
    EXPECT_EQ(choice->targetPort, c.targetPort) << c.name;
    EXPECT_EQ(choice->transportSummary, c.summary) << c.name;
    EXPECT_EQ(choice->hasMediaUDP, c.media) << c.name;
    EXPECT_EQ(choice->hasTCPFallback, c.fallback) << c.name;
  }
  EXPECT_EQ(bestEndpoint({}, "app", none, std::nullopt), std::nullopt);
}

TEST(BestEndpoint, StreakAndPreferredHostBonuses) {
  const std::vector<Endpoint> media = {udp("1.1.1.1", 50000), tcp("1.1.1.1", 443)};
  // The second key has the same host under another id; its 30 must not leak into the score of
  // "app", which gains 3 * 12 = 36.
  StreakMap streaks{{"app|1.1.1.1", 3}, {"other|1.1.1.1", 30}};
  EXPECT_EQ(bestEndpoint(media, "app", streaks, std::nullopt)->score, 233 + 36);
  streaks["app|1.1.1.1"] = 25;  // only ten polls count
  EXPECT_EQ(bestEndpoint(media, "app", streaks, std::nullopt)->score, 233 + 120);
  EXPECT_EQ(bestEndpoint(media, "app", {}, std::string("1.1.1.1"))->score, 233 + 140);
  // The preferred-host bonus needs media UDP.
  EXPECT_EQ(bestEndpoint({udp("1.1.1.1", 443)}, "app", {}, std::string("1.1.1.1"))->score, 35);
  // The highest possible score.
  std::vector<Endpoint> most(12, udp("1.1.1.1", 50000));
  // The total is 120 for the streak, 420 for UDP, 64 for TCP, 100 for media, 90 for the fallback
  // and 140 for the preferred host.
  for (int i = 0; i < 8; ++i) most.push_back(tcp("1.1.1.1", 443));
  EXPECT_EQ(bestEndpoint(most, "app", {{"app|1.1.1.1", 30}}, std::string("1.1.1.1"))->score, 934);
}

TEST(BestEndpoint, HighestScoreThenHostTextOrder) {
  // Equal scores: "13.1.1.1" sorts before "8.8.8.8" as text.
  auto tie = bestEndpoint({udp("8.8.8.8", 3478), udp("13.1.1.1", 3478)}, "app", {}, std::nullopt);
  EXPECT_EQ(tie->host, "13.1.1.1");
  auto higher = bestEndpoint({udp("13.1.1.1", 443), udp("8.8.8.8", 3478)}, "app", {}, std::nullopt);
  EXPECT_EQ(higher->host, "8.8.8.8");
  // Two sockets to the same address and port count twice.
  auto twice = bestEndpoint({udp("9.9.9.9", 3478), udp("9.9.9.9", 3478)}, "app", {}, std::nullopt);
  // Two sockets give 2 * 35, and the media bonus of 100 is added once, not per socket.
  EXPECT_EQ(twice->score, 170);
}

}  // namespace
}  // namespace app::detect
