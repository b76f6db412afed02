/*
 * Feeds hand-built rtnetlink messages to the two parsers and compares the interface or default
 * route they return. A table row describes a route through the chained setters of a small struct,
 * build turns that into a libnl message, and the parser gets the message's header. No socket is
 * opened, so the results do not depend on the machine's own routes.
 */
#include "core/netmon/route_table.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/rtnetlink.h>
#include <netlink/msg.h>

#include <cstring>
#include <memory>

namespace app::netmon {
namespace {

// Route messages built with libnl as the kernel's rtnetlink fills them.
using Msg = std::unique_ptr<nl_msg, void (*)(nl_msg*)>;

// The defaults describe a unicast IPv4 default route in the main table with no interface, so a row
// names just what differs from that. The setters return the object itself, which lets them chain
// on a temporary that is then copied into the row.
struct Route {
  int family = AF_INET;
  uint8_t dstLen = 0;
  uint8_t type = RTN_UNICAST;
  uint32_t flags = 0;
  uint32_t table = RT_TABLE_MAIN;
  int oif = 0;  // 0: no RTA_OIF
  std::optional<uint32_t> metric;
  std::vector<int> hops;  // RTA_MULTIPATH output interfaces
  uint16_t msgType = RTM_NEWROUTE;

  Route& v6() { family = AF_INET6; return *this; }
  Route& dst(uint8_t len) { dstLen = len; return *this; }
  Route& kind(uint8_t t) { type = t; return *this; }
  Route& flag(uint32_t f) { flags |= f; return *this; }
  Route& in(uint32_t t) { table = t; return *this; }
  Route& via(int i) { oif = i; return *this; }
  Route& cost(uint32_t m) { metric = m; return *this; }
  Route& multipath(std::vector<int> h) { hops = std::move(h); return *this; }
  Route& as(uint16_t t) { msgType = t; return *this; }
};

Msg build(const Route& r) {
  Msg m(nlmsg_alloc_simple(r.msgType, NLM_F_MULTI), nlmsg_free);
  rtmsg rt{};
  rt.rtm_family = static_cast<uint8_t>(r.family);
  rt.rtm_dst_len = r.dstLen;
  // rtm_table is a single byte, so an id such as 51820 does not fit. RT_TABLE_COMPAT goes here
  // instead and the full id travels in RTA_TABLE below.
  rt.rtm_table = static_cast<uint8_t>(r.table < 256 ? r.table : RT_TABLE_COMPAT);
  rt.rtm_protocol = RTPROT_BOOT;
  rt.rtm_scope = RT_SCOPE_UNIVERSE;
  rt.rtm_type = r.type;
  rt.rtm_flags = r.flags;
  // The rtmsg has to be appended before any attribute, since attributes are looked for behind the
  // aligned family header.
  nlmsg_append(m.get(), &rt, sizeof rt, NLMSG_ALIGNTO);
  nla_put_u32(m.get(), RTA_TABLE, r.table);
  int len = r.family == AF_INET ? 4 : 16;
  unsigned char addr[16] = {};
  if (r.dstLen > 0) {
    inet_pton(r.family, r.family == AF_INET ? "198.51.100.7" : "2001:db8::7", addr);
    nla_put(m.get(), RTA_DST, len, addr);
  }
  if (r.metric) nla_put_u32(m.get(), RTA_PRIORITY, *r.metric);
  inet_pton(r.family, r.family == AF_INET ? "192.0.2.1" : "fe80::1", addr);
  if (r.hops.empty()) {
    nla_put(m.get(), RTA_GATEWAY, len, addr);
    if (r.oif) nla_put_u32(m.get(), RTA_OIF, static_cast<uint32_t>(r.oif));
  } else {
    // Each hop is a header followed by its own gateway attribute. For IPv4 that is 8 + 8 = 16
    // bytes, so two hops reserve 32; for IPv6 it is 8 + 20 = 28 each.
    int hopLen = static_cast<int>(RTNH_ALIGN(sizeof(rtnexthop)) + nla_total_size(len));
    auto* a = nla_reserve(m.get(), RTA_MULTIPATH, hopLen * static_cast<int>(r.hops.size()));
    auto* p = static_cast<unsigned char*>(nla_data(a));
    for (int oif : r.hops) {
      rtnexthop nh{};
      nh.rtnh_len = static_cast<unsigned short>(hopLen);
      nh.rtnh_ifindex = oif;
      std::memcpy(p, &nh, sizeof nh);
      // The attribute length counts its header and payload without padding: 4 + 4 = 8 for an IPv4
      // gateway.
      nlattr gw{static_cast<uint16_t>(NLA_HDRLEN + len), RTA_GATEWAY};
      std::memcpy(p + RTNH_ALIGN(sizeof nh), &gw, sizeof gw);
      std::memcpy(p + RTNH_ALIGN(sizeof nh) + NLA_HDRLEN, addr, len);
      p += hopLen;
    }
  }
  uint32_t uid = 0;
  nla_put(m.get(), RTA_UID, sizeof uid, &uid);
  return m;
}

TEST(RouteTable, LookupAnswerGivesTheOutputInterface) {
  struct Case {
    const char* what;
    Route route;
    std::optional<int> want;
  };
  // The unreachable and RTM_NEWADDR rows carry an output interface too, so only the route type or
  // the message type can be what rejects them.
  const Case cases[] = {
      {"IPv4", Route().dst(32).via(4), 4},
      {"IPv6", Route().v6().dst(128).via(5), 5},
      {"policy table above 255", Route().dst(32).in(51820).via(9), 9},
      {"unreachable route", Route().dst(32).kind(RTN_UNREACHABLE).via(1), std::nullopt},
      {"no output interface", Route().dst(32), std::nullopt},
      {"not a route message", Route().dst(32).via(4).as(RTM_NEWADDR), std::nullopt},
  };
  // The built message is a temporary that lives until the end of the full expression, so the
  // header pointer stays valid during the parse.
  for (const auto& c : cases) EXPECT_EQ(parseRouteOutput(nlmsg_hdr(build(c.route).get())), c.want) << c.what;
  EXPECT_EQ(parseRouteOutput(nullptr), std::nullopt);
}

TEST(RouteTable, DumpMessagesAsDefaultRoutes) {
  struct Case {
    const char* what;
    Route route;
    std::optional<DefaultRoute> want;
  };
  // The /24 and link-down rows have a usable interface, which leaves the prefix length or the flag
  // as the reason for rejection.
  const Case cases[] = {
      {"IPv4 default", Route().via(2).cost(600), DefaultRoute{AF_INET, 2, 600}},
      {"no metric is 0", Route().via(2), DefaultRoute{AF_INET, 2, 0}},
      {"IPv6 default", Route().v6().via(3).cost(1024), DefaultRoute{AF_INET6, 3, 1024}},
      {"policy table", Route().in(51820).via(9), DefaultRoute{AF_INET, 9, 0}},
      {"multipath: first hop", Route().multipath({7, 8}), DefaultRoute{AF_INET, 7, 0}},
      {"not a default route", Route().dst(24).via(2), std::nullopt},
      {"blackhole default", Route().kind(RTN_BLACKHOLE), std::nullopt},
      {"link down", Route().flag(RTNH_F_LINKDOWN).via(2), std::nullopt},
      {"no interface", Route(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDefaultRoute(nlmsg_hdr(build(c.route).get())), c.want) << c.what;
}

}  // namespace
}  // namespace app::netmon
