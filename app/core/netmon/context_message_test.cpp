/*
 * Follows a record through both conversions, from monitor to model and from model to message. The
 * first is compared as a whole value, the second as protobuf text. Comparing the full text means
 * that a field which should be absent fails a case just as a wrong value does.
 */
#include "core/netmon/context_message.h"

#include <gtest/gtest.h>

namespace app::netmon {
namespace {

using Kind = Context::NetworkKind;

TEST(ContextMessage, RecordBecomesTheModelsValueFieldByField) {
  Context c{Kind::wifi, "Home", true, -61, -92, 36, 433.3};
  // Each number is different, so two figures swapped in the copy would break the equality.
  NetworkContextInfo want{NetworkContextInfo::Kind::wifi, "Home", true, -61, -92, 36, 433.3};
  EXPECT_EQ(toNetworkContextInfo(c), want);
  EXPECT_EQ(toNetworkContextInfo(Context{Kind::ethernet, "Ethernet"}).kind,
            NetworkContextInfo::Kind::ethernet);
  EXPECT_EQ(toNetworkContextInfo(Context{Kind::other, "VPN", true}).kind,
            NetworkContextInfo::Kind::other);
}

TEST(ContextMessage, NothingToSendWithoutARecord) {
  EXPECT_EQ(networkContextMessage(std::nullopt), std::nullopt);
}

TEST(ContextMessage, FiguresAreSentOnlyWhenMeaningful) {
  using K = NetworkContextInfo::Kind;
  struct Case {
    const char* what;
    NetworkContextInfo info;
    const char* want;  // text format
  };
  // The boundary rows sit on either side of each limit: -1 dBm and channel 1 are sent, 0 is not.
  // 433.5 is exact in a float, so narrowing from double does not alter its text.
  const Case cases[] = {
      {"Wi-Fi with every figure", {K::wifi, "Home", false, -61, -92, 36, 433.5},
       "kind: INTERFACE_KIND_WIFI name: \"Home\" rssi_dbm: -61 noise_dbm: -92 channel: 36 "
       "tx_rate_mbps: 433.5"},
      {"Ethernet: kind 2, no figures", {K::ethernet, "Ethernet"},
       "kind: INTERFACE_KIND_ETHERNET name: \"Ethernet\""},
      {"other behind a tunnel: kind 3", {K::other, "VPN", true},
       "kind: INTERFACE_KIND_OTHER name: \"VPN\" vpn: true"},
      {"boundaries: -1 dBm, channel 1, tiny rate", {K::wifi, "A", false, -1, -1, 1, 0.1},
       "kind: INTERFACE_KIND_WIFI name: \"A\" rssi_dbm: -1 noise_dbm: -1 channel: 1 "
       "tx_rate_mbps: 0.1"},
      {"zeros stay absent", {K::wifi, "A", false, 0, 0, 0, 0}, "kind: INTERFACE_KIND_WIFI name: \"A\""},
      {"impossible positive levels and channels stay absent", {K::wifi, "A", false, 5, 3, -2, -1},
       "kind: INTERFACE_KIND_WIFI name: \"A\""},
  };
  for (const auto& c : cases) {
    auto m = networkContextMessage(c.info);
    // Stops the test here if no message came back, since the next line dereferences it.
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(m->ShortDebugString(), c.want) << c.what;
  }
}

}  // namespace
}  // namespace app::netmon
