/*
 * Checks the rules for choosing and describing the network path without touching the real system.
 * The record and route rules are tested as tables of plain values. The observation tests run on a
 * fake system whose links, routes and primary interface are set by hand, and which also notes for
 * which interfaces Wi-Fi figures were requested.
 */
#include "core/netmon/observation.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <map>

namespace app::netmon {
namespace {

using Kind = Context::NetworkKind;

TEST(BuildContext, RecordForEachKindOfPath) {
  WifiFigures figures{"Home", -61, -92, 36, 433.3};
  struct Case {
    const char* what;
    Observation o;
    Context want;
  };
  // A Context lists kind, name, VPN flag, signal, noise, channel and rate; the rows that stop
  // early expect defaults for the rest. The Ethernet row passes Wi-Fi figures in on purpose and
  // expects none of them in the record.
  const Case cases[] = {
      {"Wi-Fi", {Kind::wifi, false, figures}, {Kind::wifi, "Home", false, -61, -92, 36, 433.3}},
      {"Wi-Fi behind a tunnel",
       {Kind::wifi, true, figures},
       {Kind::wifi, "Home", true, -61, -92, 36, 433.3}},
      {"network name withheld",
       {Kind::wifi, false, WifiFigures{std::nullopt, -70, 0, 6, 0}},
       {Kind::wifi, "Wi-Fi", false, -70, 0, 6, 0}},
      {"empty network name",
       {Kind::wifi, false, WifiFigures{"", -70, 0, 6, 0}},
       {Kind::wifi, "Wi-Fi", false, -70, 0, 6, 0}},
      {"no Wi-Fi interface answered", {Kind::wifi, false, std::nullopt}, {Kind::wifi, "Other", false}},
      {"no Wi-Fi interface answered, tunnel",
       {Kind::wifi, true, std::nullopt},
       {Kind::wifi, "VPN", true}},
      // Figures a wired path might carry are never reported.
      {"Ethernet", {Kind::ethernet, false, figures}, {Kind::ethernet, "Ethernet"}},
      {"Ethernet behind a tunnel", {Kind::ethernet, true, std::nullopt}, {Kind::ethernet, "Ethernet", true}},
      {"other", {Kind::other, false, std::nullopt}, {Kind::other, "Other", false}},
      {"tunnel on an unknown kind", {Kind::other, true, std::nullopt}, {Kind::other, "VPN", true}},
  };
  for (const auto& c : cases) EXPECT_EQ(buildContext(c.o), c.want) << c.what;
}

TEST(BestUnderlyingInterface, PrefersIPv4ThenLowestMetricSkippingTunnels) {
  // Stands in for real classification: indexes from 100 up are tunnels, so the tables need no
  // interface names.
  auto tunnel = [](int oif) { return oif >= 100; };
  struct Case {
    const char* what;
    std::vector<DefaultRoute> routes;
    std::optional<int> want;
  };
  // Routes read as family, interface index, metric. In the IPv4 before IPv6 row, index 3 wins
  // although its metric of 1024 is worse than 0, because the metric decides only within one
  // family.
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"only tunnels", {{AF_INET, 100, 0}, {AF_INET6, 101, 0}}, std::nullopt},
      {"tunnel with the lower metric is skipped", {{AF_INET, 100, 0}, {AF_INET, 2, 600}}, 2},
      {"lowest metric wins", {{AF_INET, 3, 600}, {AF_INET, 2, 100}}, 2},
      {"equal metrics: first listed", {{AF_INET, 3, 0}, {AF_INET, 2, 0}}, 3},
      {"IPv4 before IPv6", {{AF_INET6, 4, 0}, {AF_INET, 3, 1024}}, 3},
      {"IPv6 when IPv4 has none", {{AF_INET, 100, 0}, {AF_INET6, 4, 1024}}, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(bestUnderlyingInterface(c.routes, tunnel), c.want) << c.what;
}

// Interfaces by index: name, class, Wi-Fi figures.
struct FakeSystem final : SystemView {
  struct Link {
    std::string name;
    LinkClass cls;
    std::optional<WifiFigures> wifi;
  };
  std::optional<int> primary;
  std::vector<DefaultRoute> routes;
  std::map<int, Link> links;
  // Grows with each Wi-Fi query and is not cleared between calls, so a test that observes twice
  // sees the queries of both.
  std::vector<int> wifiAskedFor;

  std::optional<int> primaryInterface() override { return primary; }
  std::vector<DefaultRoute> defaultRoutes() override { return routes; }
  std::string interfaceName(int index) override {
    auto it = links.find(index);
    return it == links.end() ? "" : it->second.name;
  }
  LinkClass classify(const std::string& name) override {
    // Classification gets only a name, so the links are searched by it. Names should be unique
    // within a test; with duplicates the lowest index would win, since the map is ordered.
    for (auto& [i, l] : links) {
      if (l.name == name) return l.cls;
    }
    return {};
  }
  std::optional<WifiFigures> wifi(int index, const std::string&) override {
    wifiAskedFor.push_back(index);
    // Throws for an index that is not listed, so a query for an interface that does not exist
    // fails the test instead of passing as "no answer".
    return links.at(index).wifi;
  }
};

constexpr LinkClass kWifi{Kind::wifi, false};
constexpr LinkClass kEther{Kind::ethernet, false};
constexpr LinkClass kTun{Kind::other, true};
const WifiFigures kFigures{"Home", -55, -95, 149, 866.7};

TEST(Observe, KindFromThePrimaryInterface) {
  FakeSystem s;
  s.links = {{2, {"eth0", kEther, std::nullopt}}, {3, {"wlan0", kWifi, kFigures}}};
  s.primary = 2;
  EXPECT_EQ(observe(s), (Observation{Kind::ethernet, false, std::nullopt}));
  // Has to come before the second observation, which adds an entry to the list.
  EXPECT_TRUE(s.wifiAskedFor.empty());  // no Wi-Fi queries on a wired path
  s.primary = 3;
  EXPECT_EQ(observe(s), (Observation{Kind::wifi, false, kFigures}));
  EXPECT_EQ(s.wifiAskedFor, std::vector<int>{3});
}

TEST(Observe, BehindATunnelTheKindComesFromTheBestOtherDefaultRoute) {
  FakeSystem s;
  s.links = {{2, {"eth0", kEther, std::nullopt}},
             {3, {"wlan0", kWifi, kFigures}},
             {9, {"wg0", kTun, std::nullopt}},
             {10, {"tun0", kTun, std::nullopt}}};
  s.primary = 9;
  // A second tunnel and a wired default with a worse metric lose to Wi-Fi.
  s.routes = {{AF_INET, 10, 0}, {AF_INET, 9, 0}, {AF_INET, 2, 700}, {AF_INET, 3, 600}};
  // The tunnel flag comes from wg0 while the kind and figures come from wlan0. Both tunnel routes
  // are skipped in spite of metric 0, and 600 then beats 700.
  EXPECT_EQ(observe(s), (Observation{Kind::wifi, true, kFigures}));
  EXPECT_EQ(s.wifiAskedFor, std::vector<int>{3});

  // A default route whose interface has vanished counts for nothing.
  s.routes = {{AF_INET, 9, 0}, {AF_INET, 42, 0}};
  // Index 42 has no name and index 9 is a tunnel, so no route is left: the kind falls back to
  // other, but the tunnel flag stays set.
  EXPECT_EQ(observe(s), (Observation{Kind::other, true, std::nullopt}));
}

TEST(Observe, NothingKnownWithoutAPrimaryInterface) {
  FakeSystem s;
  s.links = {{2, {"eth0", kEther, std::nullopt}}};
  // A usable default route is present to show that it is not consulted when the primary interface
  // is unknown.
  s.routes = {{AF_INET, 2, 0}};
  EXPECT_EQ(observe(s), Observation{});
  s.primary = 7;  // index without a name (the interface just went away)
  EXPECT_EQ(observe(s), Observation{});
}

}  // namespace
}  // namespace app::netmon
