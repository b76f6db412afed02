/*
 * Checks the parsers and gateway choosers on data built in memory, so the results do not depend on
 * the host's routes and no socket is opened. Netlink appends messages to one byte buffer, which
 * goes to parse_routes() as a kernel reply would. The chooser cases start from Route values
 * directly, and the /proc cases from text. The helpers encode addresses in network order and other
 * integers in host order, as the parser expects them.
 */
#include "probe/gateway.h"

#include <arpa/inet.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds netlink replies the way the kernel lays them out.
class Netlink {
 public:
  Netlink& route(uint8_t family, uint8_t table, uint8_t dst_len, uint8_t type,
                 std::vector<std::pair<uint16_t, std::vector<uint8_t>>> attrs) {
    rtmsg r{};
    r.rtm_family = family;
    r.rtm_table = table;
    r.rtm_dst_len = dst_len;
    r.rtm_type = type;
    std::vector<uint8_t> body(reinterpret_cast<uint8_t*>(&r),
                              reinterpret_cast<uint8_t*>(&r) + sizeof r);
    // Attributes follow the 12-byte rtmsg in the order given, so a test can choose which one the
    // parser meets first.
    for (auto& [t, v] : attrs) append_attr(body, t, v);
    return message(RTM_NEWROUTE, body);
  }
  Netlink& link(int index, uint16_t type) {
    ifinfomsg i{};
    i.ifi_index = index;
    i.ifi_type = type;
    return message(RTM_NEWLINK, {reinterpret_cast<uint8_t*>(&i),
                                 reinterpret_cast<uint8_t*>(&i) + sizeof i});
  }
  Netlink& message(uint16_t type, const std::vector<uint8_t>& body) {
    nlmsghdr h{};
    // The length in the header leaves out the padding, while the buffer grows by the padded size;
    // resize() fills the gap with zeros.
    h.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(body.size()));
    h.nlmsg_type = type;
    // Kept as an offset because resize() may move the storage. Returning *this lets calls be
    // chained into one multi-message reply.
    size_t at = bytes.size();
    bytes.resize(at + NLMSG_ALIGN(h.nlmsg_len));
    std::memcpy(bytes.data() + at, &h, sizeof h);
    std::memcpy(bytes.data() + at + NLMSG_HDRLEN, body.data(), body.size());
    return *this;
  }
  // Static so that multipath() can build nested attributes without a Netlink object. A 4-byte
  // value gives rta_len 8 and needs no padding.
  static void append_attr(std::vector<uint8_t>& out, uint16_t type, const std::vector<uint8_t>& v) {
    rtattr a{};
    a.rta_len = static_cast<uint16_t>(RTA_LENGTH(v.size()));
    a.rta_type = type;
    size_t at = out.size();
    out.resize(at + RTA_ALIGN(a.rta_len));
    std::memcpy(out.data() + at, &a, sizeof a);
    std::memcpy(out.data() + at + RTA_LENGTH(0), v.data(), v.size());
  }
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> ip(const char* text) {
  // The parse result is used unchecked, so `text` must be a valid address.
  uint32_t n = htonl(*zr::probe::parse_ipv4(text));
  return {reinterpret_cast<uint8_t*>(&n), reinterpret_cast<uint8_t*>(&n) + 4};
}
std::vector<uint8_t> u32(uint32_t v) {
  return {reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4};
}
// Builds a single hop: an 8-byte rtnexthop and an 8-byte gateway attribute, with rtnh_len 16
// covering both. The parser would not see the gateway if rtnh_len counted the header alone.
std::vector<uint8_t> multipath(const char* first_gw) {
  std::vector<uint8_t> nested;
  Netlink::append_attr(nested, RTA_GATEWAY, ip(first_gw));
  rtnexthop nh{};
  nh.rtnh_len = static_cast<unsigned short>(RTNH_LENGTH(nested.size()));
  std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(&nh),
                           reinterpret_cast<uint8_t*>(&nh) + sizeof nh);
  out.insert(out.end(), nested.begin(), nested.end());
  return out;
}

// The host-order form that parse_routes() yields, for comparing with results; ip() gives the wire
// form.
zr::probe::Ipv4 addr(const char* text) { return *zr::probe::parse_ipv4(text); }

}  // namespace

TEST(RouteParsing, FieldsTablesMultipathAndOtherFamilies) {
  Netlink nl;
  // Four messages go in. The third has 0 in the header's table field and the real number in
  // RTA_TABLE, and carries its gateway only inside the multipath attribute.
  nl.route(AF_INET, RT_TABLE_MAIN, 0, RTN_UNICAST,
           {{RTA_GATEWAY, ip("192.0.2.1")}, {RTA_OIF, u32(3)}, {RTA_PRIORITY, u32(100)}})
      .route(AF_INET6, RT_TABLE_MAIN, 0, RTN_UNICAST, {})
      .route(AF_INET, 0, 0, RTN_UNICAST, {{RTA_TABLE, u32(1000)}, {RTA_MULTIPATH, multipath("198.51.100.1")}})
      .route(AF_INET, RT_TABLE_MAIN, 24, RTN_UNICAST, {{RTA_OIF, u32(3)}});
  auto routes = zr::probe::parse_routes(nl.bytes);
  // Three, as the IPv6 route is dropped. ASSERT stops the test here, since the lines below index
  // the vector.
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_EQ(routes[0].gateway, addr("192.0.2.1"));
  EXPECT_EQ(routes[0].oif, 3);
  EXPECT_EQ(routes[0].priority, 100u);
  EXPECT_EQ(routes[1].table, 1000u);
  EXPECT_EQ(routes[1].gateway, addr("198.51.100.1"));
  EXPECT_EQ(routes[2].dst_len, 24);
  EXPECT_FALSE(routes[2].gateway);

  // A truncated reply yields what is whole and never reads past the end.
  auto cut = nl.bytes;
  // The last message is 16 + 12 + 8 = 36 bytes, of which 33 are left. Its header still says 36, so
  // the walk stops there and the two earlier IPv4 routes remain.
  cut.resize(cut.size() - 3);
  EXPECT_EQ(zr::probe::parse_routes(cut).size(), 2u);
}

TEST(GatewayChoice, MainDefaultThenNonTunnelLowestMetric) {
  using R = zr::probe::Route;
  const uint8_t main = RT_TABLE_MAIN;
  // Interfaces 2 and 4 are ordinary links, 3 counts as a tunnel, and 9, used in the last case, is
  // left out on purpose.
  std::map<int, uint16_t> links = {{1, ARPHRD_LOOPBACK}, {2, ARPHRD_ETHER}, {3, ARPHRD_NONE},
                                   {4, ARPHRD_ETHER}};
  struct {
    const char* name;
    std::vector<R> routes;
    std::optional<zr::probe::Ipv4> main_gw;
    // In the same case interface 3 is skipped and metric 100 beats 600, giving 198.51.100.1.
    // Tables do not matter either, so a default in table 100 is found.
    std::optional<zr::probe::Ipv4> fallback_gw;
  } cases[] = {
      {"plain default", {R{main, 0, RTN_UNICAST, addr("192.0.2.1"), 2, 0}},
       addr("192.0.2.1"), addr("192.0.2.1")},
      {"preferred main default is a tunnel without gateway",
       {R{main, 0, RTN_UNICAST, std::nullopt, 3, 0},
        R{main, 0, RTN_UNICAST, addr("192.0.2.1"), 2, 600}},
       std::nullopt, addr("192.0.2.1")},
      {"lowest metric wins, tunnels with gateways skipped",
       {R{main, 0, RTN_UNICAST, addr("10.8.0.1"), 3, 50},
        R{main, 0, RTN_UNICAST, addr("192.0.2.1"), 2, 600},
        R{main, 0, RTN_UNICAST, addr("198.51.100.1"), 4, 100}},
       addr("10.8.0.1"), addr("198.51.100.1")},
      {"default only in another table", {R{100, 0, RTN_UNICAST, addr("192.0.2.1"), 2, 0}},
       std::nullopt, addr("192.0.2.1")},
      {"unreachable default and plain routes ignored",
       {R{main, 0, RTN_UNREACHABLE, std::nullopt, 0, 0},
        R{main, 24, RTN_UNICAST, addr("192.0.2.9"), 2, 0}},
       std::nullopt, std::nullopt},
      {"interface unknown", {R{100, 0, RTN_UNICAST, addr("192.0.2.1"), 9, 0}}, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Both choosers run on each case's routes, which shows where they part; the case name is
    // printed on failure.
    EXPECT_EQ(zr::probe::main_default_gateway(c.routes), c.main_gw) << c.name;
    EXPECT_EQ(zr::probe::lowest_metric_default_gateway(c.routes, links), c.fallback_gw) << c.name;
  }
}

TEST(ProcNetRoute, FirstDefaultWithGateway) {
  // The first row has a destination, the second a zero gateway, so only the third can match.
  // Addresses are written as a little-endian host prints them.
  const char* text =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "c0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "wg0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
      "c0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
  EXPECT_EQ(zr::probe::proc_route_gateway(text), addr("192.0.2.1"));
  // With nothing after the title line, or no text at all, there is no row to read.
  EXPECT_EQ(zr::probe::proc_route_gateway("Iface\tDestination\n"), std::nullopt);
  EXPECT_EQ(zr::probe::proc_route_gateway(""), std::nullopt);
  // The gateway, flags and mask would all pass here. "zz" is not hexadecimal, so the row is
  // skipped and no exception reaches the caller.
  EXPECT_EQ(zr::probe::proc_route_gateway("h\nc0 zz 010200C0 0003 0 0 0 00000000\n"), std::nullopt);
}
