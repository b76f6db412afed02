// Gateway discovery against the lab client's real routing tables.
#include "lab.h"
#include "probe/gateway.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace {

zr::probe::Ipv4 addr(const char* text) { return *zr::probe::parse_ipv4(text); }

class Gateway : public lab::LabTest {};

}  // namespace

TEST_F(Gateway, TheRouterIsTheDefaultGateway) {
  EXPECT_EQ(zr::probe::discover_gateway(), addr(lab::kRouter));
  EXPECT_EQ(zr::probe::route_lookup_gateway(zr::probe::kGatewayLookupAddress), addr(lab::kRouter));
}

TEST_F(Gateway, NoneWithoutADefaultRoute) {
  ASSERT_EQ(lab::verb("noroute"), 0);
  EXPECT_EQ(zr::probe::discover_gateway(), std::nullopt);
}

TEST_F(Gateway, DefaultRouteInAPolicyTable) {
  ASSERT_EQ(lab::sh("ip route add default via 192.0.2.1 table 100 && "
                    "ip rule add pref 100 lookup 100 && ip route del default"),
            0);
  EXPECT_EQ(zr::probe::discover_gateway(), addr(lab::kRouter));
  lab::sh("ip rule del pref 100");
}

TEST_F(Gateway, PreferredTunnelDefaultFallsThroughToTheRouter) {
  // A VPN-style default through a tun device (held open here so it has a
  // carrier), without gateway, preferred over the real one. Only routes are
  // looked up; nothing is sent.
  int tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  ASSERT_GE(tun, 0);
  ifreq ifr{};
  ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strcpy(ifr.ifr_name, "zrt0");
  ASSERT_EQ(ioctl(tun, TUNSETIFF, &ifr), 0);
  ASSERT_EQ(lab::sh("ip link set zrt0 up && "
                    "ip addr add 10.99.0.2/32 dev zrt0 && "
                    "ip route del default && ip route add default via 192.0.2.1 dev c0 metric 600 && "
                    "ip route add default dev zrt0 metric 5"),
            0);
  EXPECT_EQ(zr::probe::route_lookup_gateway(zr::probe::kGatewayLookupAddress), std::nullopt);
  EXPECT_EQ(zr::probe::discover_gateway(), addr(lab::kRouter));
  close(tun);
}
