/*
 * Turns raw rtnetlink replies into route and link records and picks a default gateway from them.
 * dump() and route_lookup_gateway() build requests, netlink_call() gathers the reply bytes, and
 * the parse functions walk those bytes with each_message() and each_attr(). The two choosers and
 * the /proc parser work on plain data without touching the system. discover_gateway() ties these
 * together, stops at the first step that yields an address, and uses one route dump for both
 * choosers. Addresses become host order as they are parsed.
 */
#include "probe/gateway.h"

#include <arpa/inet.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "echo/fd.h"
#include "util/log_line.h"

namespace zr::probe {

namespace {

// Copies instead of casting, because a payload may start at an offset that does not suit T's
// alignment. The caller must have checked that sizeof(T) bytes exist at `off`.
template <typename T>
T read_at(std::span<const uint8_t> b, size_t off) {
  T v;
  std::memcpy(&v, b.data() + off, sizeof v);
  return v;
}

// Calls f(type, payload) for every netlink message in `b`.
template <typename F>
void each_message(std::span<const uint8_t> b, F f) {
  size_t off = 0;
  while (off + sizeof(nlmsghdr) <= b.size()) {
    auto h = read_at<nlmsghdr>(b, off);
    // A length shorter than the header would make the subtraction below wrap, and a zero would
    // keep `off` in place for ever. One that runs past the buffer ends the walk, keeping the
    // messages already handed to f.
    if (h.nlmsg_len < sizeof(nlmsghdr) || off + h.nlmsg_len > b.size()) return;
    f(h.nlmsg_type, b.subspan(off + NLMSG_HDRLEN, h.nlmsg_len - NLMSG_HDRLEN));
    // Messages start on 4-byte boundaries while nlmsg_len excludes the padding: a length of 29
    // moves on by 32.
    off += NLMSG_ALIGN(h.nlmsg_len);
  }
}

// Calls f(type, payload) for every attribute in `b`.
template <typename F>
void each_attr(std::span<const uint8_t> b, F f) {
  size_t off = 0;
  while (off + sizeof(rtattr) <= b.size()) {
    auto a = read_at<rtattr>(b, off);
    if (a.rta_len < sizeof(rtattr) || off + a.rta_len > b.size()) return;
    // The attribute header takes 4 bytes, so an IPv4 address has rta_len 8 and gives f a 4-byte
    // payload.
    f(a.rta_type, b.subspan(off + RTA_LENGTH(0), a.rta_len - RTA_LENGTH(0)));
    off += RTA_ALIGN(a.rta_len);
  }
}

std::optional<Ipv4> ipv4_attr(std::span<const uint8_t> p) {
  // The size check rules out an address of another family and keeps read_at() within bounds.
  if (p.size() != 4) return std::nullopt;
  return ntohl(read_at<uint32_t>(p, 0));
}

// Looks at the first hop only; later hops in the list are not read. The hop's own attributes
// follow its 8-byte header and end at rtnh_len, so a hop with just a gateway has rtnh_len 16.
std::optional<Ipv4> first_multipath_gateway(std::span<const uint8_t> p) {
  if (p.size() < sizeof(rtnexthop)) return std::nullopt;
  auto nh = read_at<rtnexthop>(p, 0);
  if (nh.rtnh_len < sizeof(rtnexthop) || nh.rtnh_len > p.size()) return std::nullopt;
  std::optional<Ipv4> gw;
  each_attr(p.subspan(RTNH_LENGTH(0), nh.rtnh_len - RTNH_LENGTH(0)),
            [&](uint16_t type, std::span<const uint8_t> v) {
              if (type == RTA_GATEWAY && !gw) gw = ipv4_attr(v);
            });
  return gw;
}

// Sends one rtnetlink request and collects the replies: up to NLMSG_DONE
// for a dump, the first message otherwise. Gives up after one second.
std::optional<std::vector<uint8_t>> netlink_call(const void* req, size_t len, bool dump) {
  Fd s(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (s.fd < 0) return std::nullopt;
  const int fd = s.fd;
  // The limit applies to each recv, so every further part of a dump gets a new second.
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, req, len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return std::nullopt;
  }
  std::vector<uint8_t> all;
  std::vector<uint8_t> buf(32768);
  for (;;) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    // A timeout or error in the middle of a dump drops the parts already gathered: callers get a
    // whole reply or nothing.
    if (n <= 0) return std::nullopt;
    // A plain request is complete after one datagram, so `done` starts true; a dump has to meet
    // NLMSG_DONE first.
    bool done = !dump, failed = false;
    each_message({buf.data(), static_cast<size_t>(n)},
                 [&](uint16_t type, std::span<const uint8_t> payload) {
                   if (type == NLMSG_DONE) done = true;
                   // An error code of zero in NLMSG_ERROR is an acknowledgement, so only a
                   // non-zero code fails the call.
                   if (type == NLMSG_ERROR && payload.size() >= sizeof(nlmsgerr) &&
                       read_at<nlmsgerr>(payload, 0).error != 0) {
                     failed = true;
                   }
                 });
    if (failed) return std::nullopt;
    all.insert(all.end(), buf.begin(), buf.begin() + n);
    if (done) return all;
  }
}

std::optional<std::vector<uint8_t>> dump(uint16_t type, uint8_t family, size_t body_size) {
  struct {
    nlmsghdr h;
    // Room for the larger of the two headers. nlmsg_len decides how much is sent: 16 + 12 = 28
    // bytes for routes, 16 + 16 = 32 for links.
    uint8_t body[sizeof(ifinfomsg) > sizeof(rtmsg) ? sizeof(ifinfomsg) : sizeof(rtmsg)];
  } req{};
  req.h.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(body_size));
  req.h.nlmsg_type = type;
  req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  req.h.nlmsg_seq = 1;
  req.body[0] = family;  // rtm_family / ifi_family are the first byte of both
  return netlink_call(&req, req.h.nlmsg_len, true);
}

}  // namespace

std::vector<Route> parse_routes(std::span<const uint8_t> netlink) {
  std::vector<Route> out;
  each_message(netlink, [&](uint16_t type, std::span<const uint8_t> p) {
    if (type != RTM_NEWROUTE || p.size() < sizeof(rtmsg)) return;
    auto rt = read_at<rtmsg>(p, 0);
    if (rt.rtm_family != AF_INET) return;
    Route r;
    // rtm_table is a single byte. A table number above 255 fits only in RTA_TABLE, which replaces
    // this value below.
    r.table = rt.rtm_table;
    r.dst_len = rt.rtm_dst_len;
    r.type = rt.rtm_type;
    each_attr(p.subspan(NLMSG_ALIGN(sizeof(rtmsg))),
              [&](uint16_t a, std::span<const uint8_t> v) {
                switch (a) {
                  case RTA_TABLE:
                    if (v.size() == 4) r.table = read_at<uint32_t>(v, 0);
                    break;
                  case RTA_GATEWAY: r.gateway = ipv4_attr(v); break;
                  case RTA_MULTIPATH:
                    // A gateway already read from RTA_GATEWAY is kept, and one that comes later
                    // overwrites this, so attribute order does not matter.
                    if (!r.gateway) r.gateway = first_multipath_gateway(v);
                    break;
                  case RTA_OIF:
                    if (v.size() == 4) r.oif = read_at<int>(v, 0);
                    break;
                  case RTA_PRIORITY:
                    if (v.size() == 4) r.priority = read_at<uint32_t>(v, 0);
                    break;
                  default: break;
                }
              });
    out.push_back(r);
  });
  return out;
}

std::map<int, uint16_t> parse_link_types(std::span<const uint8_t> netlink) {
  std::map<int, uint16_t> out;
  each_message(netlink, [&](uint16_t type, std::span<const uint8_t> p) {
    if (type != RTM_NEWLINK || p.size() < sizeof(ifinfomsg)) return;
    auto ifi = read_at<ifinfomsg>(p, 0);
    out[ifi.ifi_index] = ifi.ifi_type;
  });
  return out;
}

// Loopback is no tunnel but is listed too, so that lowest_metric_default_gateway() passes over
// default routes on it.
bool is_tunnel_link(uint16_t t) {
  switch (t) {
    case ARPHRD_NONE:  // tun, wireguard
    case ARPHRD_PPP:
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_IP6GRE:
    case ARPHRD_LOOPBACK:
      return true;
    default:
      return false;
  }
}

// The gateway is not looked at until the best route is chosen. A tunnel default of metric 0
// without a gateway therefore beats one of metric 600 with a gateway, and the result is empty.
// Filtering earlier would name a router the kernel does not prefer.
std::optional<Ipv4> main_default_gateway(const std::vector<Route>& routes) {
  const Route* best = nullptr;
  for (const auto& r : routes) {
    if (r.table != RT_TABLE_MAIN || r.dst_len != 0 || r.type != RTN_UNICAST) continue;
    // With equal metrics the route listed first stays.
    if (!best || r.priority < best->priority) best = &r;
  }
  return best ? best->gateway : std::nullopt;
}

std::optional<Ipv4> lowest_metric_default_gateway(const std::vector<Route>& routes,
                                                  const std::map<int, uint16_t>& link_types) {
  const Route* best = nullptr;
  for (const auto& r : routes) {
    // Here a route without a gateway is dropped before metrics are compared, unlike in
    // main_default_gateway().
    if (r.dst_len != 0 || r.type != RTN_UNICAST || !r.gateway) continue;
    auto t = link_types.find(r.oif);
    // An interface missing from the map cannot be shown to be no tunnel, so its route is skipped;
    // an empty map gives no gateway.
    if (t == link_types.end() || is_tunnel_link(t->second)) continue;
    if (!best || r.priority < best->priority) best = &r;
  }
  return best ? best->gateway : std::nullopt;
}

std::optional<Ipv4> proc_route_gateway(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    std::istringstream cols(line);
    std::string iface, dst, gw, flags, refcnt, use, metric, mask;
    // A line with fewer than eight columns is skipped. The metric is read only to reach the mask,
    // so the first match wins whatever its metric.
    if (!(cols >> iface >> dst >> gw >> flags >> refcnt >> use >> metric >> mask)) continue;
    try {
      // stoul throws on text that is not hexadecimal or is out of range; the catch below then
      // drops just this line.
      unsigned long d = std::stoul(dst, nullptr, 16), g = std::stoul(gw, nullptr, 16),
                    f = std::stoul(flags, nullptr, 16), m = std::stoul(mask, nullptr, 16);
      // Fields are in network order printed as a host-order (little-endian) word.
      if (d != 0 || m != 0 || !(f & 0x2) || g == 0) continue;
      // On a little-endian host "010200C0" is read as 0x010200C0 and swapped to 0xC0000201, which
      // is 192.0.2.1.
      return ntohl(static_cast<uint32_t>(g));
    } catch (...) {
      continue;
    }
  }
  return std::nullopt;
}

// Asks the kernel for its route to one address. An empty result covers a failed call, an error
// reply such as no route, and a route without a gateway alike.
std::optional<Ipv4> route_lookup_gateway(Ipv4 dst) {
  struct {
    nlmsghdr h;
    rtmsg r;
    rtattr a;
    uint32_t addr;
  } req{};
  // The members are 16, 12, 4 and 4 bytes with no padding between them, so sizeof gives the exact
  // message length, 36.
  req.h.nlmsg_len = sizeof req;
  req.h.nlmsg_type = RTM_GETROUTE;
  req.h.nlmsg_flags = NLM_F_REQUEST;
  req.h.nlmsg_seq = 2;
  req.r.rtm_family = AF_INET;
  req.r.rtm_dst_len = 32;
  req.a.rta_type = RTA_DST;
  req.a.rta_len = RTA_LENGTH(4);
  req.addr = htonl(dst);
  auto reply = netlink_call(&req, sizeof req, false);
  if (!reply) return std::nullopt;
  auto routes = parse_routes(*reply);
  if (routes.empty()) return std::nullopt;
  return routes.front().gateway;
}

std::optional<Ipv4> discover_gateway() {
  auto route_dump = dump(RTM_GETROUTE, AF_INET, sizeof(rtmsg));
  // A failed dump becomes an empty list: the first chooser finds nothing and the lookup is still
  // tried.
  std::vector<Route> routes = route_dump ? parse_routes(*route_dump) : std::vector<Route>{};
  if (auto gw = main_default_gateway(routes)) return gw;
  if (auto gw = route_lookup_gateway(kGatewayLookupAddress)) return gw;
  // Links are dumped only once both earlier steps gave nothing, which spares the usual case a
  // second dump.
  if (auto link_dump = dump(RTM_GETLINK, AF_UNSPEC, sizeof(ifinfomsg))) {
    if (auto gw = lowest_metric_default_gateway(routes, parse_link_types(*link_dump))) return gw;
  }
  std::ifstream in("/proc/net/route");
  std::stringstream text;
  text << in.rdbuf();
  // If the file cannot be read the text is empty, which the parser answers with no gateway.
  return proc_route_gateway(text.str());
}

std::optional<Ipv4> discover_gateway_logged() {
  auto gw = discover_gateway();
  if (gw) {
    util::log_line("[zr-daemon] gateway  : " + ipv4_to_string(*gw));
  } else {
    util::log_line("[zr-daemon] gateway  : not discoverable (using internet reachability)");
  }
  return gw;
}

}  // namespace zr::probe
