/*
 * Tests the identity text, the change rule and the gate built on them. The rule is checked on
 * pairs of records, the gate on sequences of offers where each result depends on what was reported
 * before. The order of offers within a gate test therefore matters.
 */
#include "core/netmon/context.h"

#include <gtest/gtest.h>

namespace app::netmon {
namespace {

using Kind = Context::NetworkKind;

// The defaults keep all but the signal equal, so a case varies just the figures it names.
Context wifi(int rssi, int channel = 36, int noise = -90, double rate = 400) {
  return Context{Kind::wifi, "Home", false, rssi, noise, channel, rate};
}

TEST(NetworkContext, IdentityIsKindNameAndTunnel) {
  EXPECT_EQ(wifi(-60).identity(), "wifi|Home|false");
  EXPECT_EQ((Context{Kind::other, "VPN", true}).identity(), "other|VPN|true");
  EXPECT_EQ(Context{}.identity(), "other||false");
}

TEST(NetworkContext, ChangeRule) {
  struct Case {
    const char* what;
    Context last, fresh;
    bool change;
  };
  Context eth{Kind::ethernet, "Ethernet", false};
  Context ethVpn{Kind::ethernet, "Ethernet", true};
  Context otherWifi = wifi(-60);
  otherWifi.name = "Cafe";
  // The signal rows fix the threshold in both directions: a difference of 2 dB is ignored, 3 dB
  // counts. Noise and rate move by large amounts to show that size does not matter for them.
  const Case cases[] = {
      {"same record", wifi(-60), wifi(-60), false},
      {"signal 2 dB weaker", wifi(-60), wifi(-62), false},
      {"signal 2 dB stronger", wifi(-60), wifi(-58), false},
      {"signal 3 dB weaker", wifi(-60), wifi(-63), true},
      {"signal 3 dB stronger", wifi(-60), wifi(-57), true},
      {"channel alone", wifi(-60, 36), wifi(-60, 149), true},
      {"noise alone", wifi(-60, 36, -90), wifi(-60, 36, -70), false},
      {"transmit rate alone", wifi(-60, 36, -90, 400), wifi(-60, 36, -90, 6), false},
      {"another network name", wifi(-60), otherWifi, true},
      {"tunnel comes up", eth, ethVpn, true},
      {"Wi-Fi to Ethernet", wifi(-60), eth, true},
  };
  for (const auto& c : cases) EXPECT_EQ(isChange(c.last, c.fresh), c.change) << c.what;
}

TEST(ReportGate, SignalDriftIsMeasuredFromTheLastReport) {
  ReportGate gate;
  // Forced, to set the reference at -60 for the offers that follow.
  ASSERT_TRUE(gate.offer(wifi(-60), true));
  EXPECT_FALSE(gate.offer(wifi(-62), false));
  EXPECT_EQ(gate.current().rssiDbm, -62);  // kept though not reported
  EXPECT_EQ(gate.lastPushed().rssiDbm, -60);
  // -64 is 2 dB from the current -62 but 4 from the last report.
  auto r = gate.offer(wifi(-64), false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rssiDbm, -64);
  // The -64 report has become the reference, so -62 is now too close, although it lies 2 dB from
  // the older -60 as well.
  EXPECT_FALSE(gate.offer(wifi(-62), false));  // 2 dB from -64
  EXPECT_TRUE(gate.offer(wifi(-61), false));   // 3 dB from -64
}

TEST(ReportGate, ForcedOffersAlwaysReport) {
  ReportGate gate;
  EXPECT_EQ(gate.lastPushed(), Context{});
  // The very first look at an unknown network equals the initial record:
  // only a forced offer reports it.
  EXPECT_FALSE(gate.offer(Context{Kind::other, "", false}, false));
  EXPECT_TRUE(gate.offer(Context{Kind::other, "", false}, true));
  Context eth{Kind::ethernet, "Ethernet", false};
  EXPECT_TRUE(gate.offer(eth, true));
  auto again = gate.offer(eth, true);
  // A repeat under force must still carry the record, and the assertion guards the dereference
  // below.
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, eth);
  EXPECT_FALSE(gate.offer(eth, false));
}

}  // namespace
}  // namespace app::netmon
