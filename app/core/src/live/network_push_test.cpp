/*
 * Feeds network descriptions through the conversion and checks both the values and whether each
 * optional field is present at all. An empty optional in a row means the field must be unset.
 */
#include "live/network_push.h"

#include <gtest/gtest.h>

namespace app::live {
namespace {

namespace pb = ::korvanelle::v1;
using Kind = NetworkContextInfo::Kind;

TEST(NetworkContextMessage, KindAndPresenceOfTheRadioFigures) {
  struct Case {
    const char* name;
    NetworkContextInfo in;
    pb::InterfaceKind kind;
    // Presence is checked apart from the value because an unset protobuf field reads as its
    // default, 0, which a plain comparison could not tell from a stored 0.
    std::optional<int32_t> rssi, noise, channel;
    std::optional<float> rate;
  };
  const Case cases[] = {
      {"wifi with every reading", {Kind::wifi, "Home", false, -61, -92, 36, 866.7},
       pb::INTERFACE_KIND_WIFI, -61, -92, 36, 866.7f},
      {"ethernet: zeros are absent", {Kind::ethernet, "Ethernet", false, 0, 0, 0, 0},
       pb::INTERFACE_KIND_ETHERNET, {}, {}, {}, {}},
      {"other behind a tunnel", {Kind::other, "VPN", true, 0, 0, 0, 0},
       pb::INTERFACE_KIND_OTHER, {}, {}, {}, {}},
      // A positive signal or noise is no reading; a channel of 1 is.
      {"edges", {Kind::wifi, "x", false, 1, 5, 1, -3}, pb::INTERFACE_KIND_WIFI, {}, {}, 1, {}},
      {"just below zero", {Kind::wifi, "x", false, -1, -1, -4, 0.5}, pb::INTERFACE_KIND_WIFI,
       -1, -1, {}, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pb::NetworkContext m = networkContextMessage(c.in);
    EXPECT_EQ(m.kind(), c.kind);
    EXPECT_EQ(m.name(), c.in.name);
    EXPECT_EQ(m.vpn(), c.in.vpn);
    EXPECT_EQ(m.has_rssi_dbm(), c.rssi.has_value());
    // The value is compared only when one is expected; dereferencing an empty optional would be
    // undefined.
    if (c.rssi) {
      EXPECT_EQ(m.rssi_dbm(), *c.rssi);
    }
    EXPECT_EQ(m.has_noise_dbm(), c.noise.has_value());
    if (c.noise) {
      EXPECT_EQ(m.noise_dbm(), *c.noise);
    }
    EXPECT_EQ(m.has_channel(), c.channel.has_value());
    if (c.channel) {
      EXPECT_EQ(m.channel(), *c.channel);
    }
    EXPECT_EQ(m.has_tx_rate_mbps(), c.rate.has_value());
    if (c.rate) {
      // The rate is narrowed from double to float, so 866.7 is compared with a float tolerance.
      EXPECT_FLOAT_EQ(m.tx_rate_mbps(), *c.rate);
    }
  }
}

}  // namespace
}  // namespace app::live
