#include "core/netmon/route_events.h"

#include <gtest/gtest.h>
#include <linux/rtnetlink.h>
#include <netlink/msg.h>

#include <vector>

namespace app::netmon {
namespace {

// Appends one notification as the kernel multicasts it: header, the fixed
// part of its kind, and (for links) a few attributes.
void add(std::vector<uint8_t>& datagram, uint16_t type, bool wireless = false) {
  nl_msg* m = nlmsg_alloc_simple(type, 0);
  if (type == RTM_NEWLINK || type == RTM_DELLINK) {
    ifinfomsg ifi{};
    ifi.ifi_index = 3;
    nlmsg_append(m, &ifi, sizeof ifi, NLMSG_ALIGNTO);
    nla_put_string(m, IFLA_IFNAME, "wlan0");
    nla_put_u8(m, IFLA_OPERSTATE, 6);
    if (wireless) {
      const uint8_t event[8] = {8, 0, 0x15, 0x8b, 0, 0, 0, 0};  // a scan-complete event
      nla_put(m, IFLA_WIRELESS, sizeof event, event);
    }
  } else if (type == RTM_NEWADDR || type == RTM_DELADDR) {
    ifaddrmsg ifa{};
    ifa.ifa_family = AF_INET6;
    nlmsg_append(m, &ifa, sizeof ifa, NLMSG_ALIGNTO);
  } else {
    rtmsg rt{};
    nlmsg_append(m, &rt, sizeof rt, NLMSG_ALIGNTO);
  }
  nlmsghdr* h = nlmsg_hdr(m);
  auto* bytes = reinterpret_cast<uint8_t*>(h);
  datagram.insert(datagram.end(), bytes, bytes + NLMSG_ALIGN(h->nlmsg_len));
  nlmsg_free(m);
}

TEST(RouteEvents, CountsLinkAddressAndRouteChanges) {
  std::vector<uint8_t> d;
  add(d, RTM_NEWLINK);
  add(d, RTM_NEWADDR);
  add(d, RTM_DELADDR);
  add(d, RTM_NEWROUTE);
  add(d, RTM_DELROUTE);
  add(d, RTM_DELLINK);
  EXPECT_EQ(countChanges(d), 6);

  std::vector<uint8_t> quiet;
  add(quiet, RTM_NEWLINK, /*wireless=*/true);  // a scan finished: not a path change
  add(quiet, RTM_NEWNEIGH);
  add(quiet, RTM_NEWRULE);
  EXPECT_EQ(countChanges(quiet), 0);
}

TEST(RouteEvents, StopsAtADamagedMessage) {
  std::vector<uint8_t> d;
  add(d, RTM_NEWROUTE);
  add(d, RTM_NEWROUTE);
  // The second message claims more bytes than the datagram holds.
  reinterpret_cast<nlmsghdr*>(d.data() + d.size() / 2)->nlmsg_len = 4096;
  EXPECT_EQ(countChanges(d), 1);
  EXPECT_EQ(countChanges({}), 0);
  EXPECT_EQ(countChanges({d.data(), 7}), 0);
}

}  // namespace
}  // namespace app::netmon
