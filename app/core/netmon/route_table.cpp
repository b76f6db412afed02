/*
 * Asks the kernel's routing tables two things: by which interface a packet to a fixed outside
 * address would leave, and which default routes exist. Each public query opens its own socket,
 * which is freed on return, builds a request and lets exchange pass the replies to a parser. The
 * parsers take only a message header, so they work without a socket. Both queries ask for IPv4
 * first, but the lookup stops at the first result while the listing gathers both families.
 */
#include "core/netmon/route_table.h"

#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>

#include <cstring>
#include <memory>

#include "core/netmon/netlink_exchange.h"

namespace app::netmon {

namespace {

struct RouteAttrs {
  rtmsg rt{};
  // Indexed by attribute type, with null for those not present. The pointers lead into the parsed
  // message and are valid only as long as it is.
  nlattr* tb[RTA_MAX + 1] = {};
};

bool parseRoute(const nlmsghdr* msg, RouteAttrs& out) {
  if (msg == nullptr || msg->nlmsg_type != RTM_NEWROUTE ||
      !nlmsg_valid_hdr(msg, sizeof(rtmsg))) {
    return false;
  }
  std::memcpy(&out.rt, nlmsg_data(msg), sizeof(rtmsg));
  // No policy is passed, so attribute lengths are not checked here; the readers of tb have to
  // check them before taking a value.
  return nlmsg_parse(const_cast<nlmsghdr*>(msg), sizeof(rtmsg), out.tb, RTA_MAX, nullptr) == 0;
}

std::optional<int> oifAttr(nlattr* a) {
  if (a == nullptr || nla_len(a) < 4) return std::nullopt;
  // An index above the range of int turns negative here and is refused by the next check together
  // with 0.
  int oif = static_cast<int>(nla_get_u32(a));
  if (oif <= 0) return std::nullopt;
  return oif;
}

std::optional<int> firstHopInterface(nlattr* multipath) {
  if (multipath == nullptr || nla_len(multipath) < static_cast<int>(sizeof(rtnexthop))) {
    return std::nullopt;
  }
  rtnexthop hop;
  std::memcpy(&hop, nla_data(multipath), sizeof hop);
  // The hop's length also covers attributes of its own, so it may be larger than the struct but
  // must not reach beyond the payload.
  if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > nla_len(multipath)) return std::nullopt;
  if (hop.rtnh_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)) return std::nullopt;
  if (hop.rtnh_ifindex <= 0) return std::nullopt;
  return hop.rtnh_ifindex;
}

using Sock = std::unique_ptr<nl_sock, void (*)(nl_sock*)>;

Sock routeSocket() { return Sock(openNetlink(NETLINK_ROUTE), nl_socket_free); }

std::optional<int> lookup(nl_sock* sock, int family, const char* text) {
  unsigned char addr[16];
  if (inet_pton(family, text, addr) != 1) return std::nullopt;
  int len = family == AF_INET ? 4 : 16;
  nl_msg* msg = nlmsg_alloc_simple(RTM_GETROUTE, 0);
  if (msg == nullptr) return std::nullopt;
  rtmsg rt{};
  rt.rtm_family = static_cast<unsigned char>(family);
  // The full length, 32 or 128 bits, asks for the route to this single address.
  rt.rtm_dst_len = static_cast<unsigned char>(len * 8);
  std::optional<int> out;
  // The fixed route part must be appended before any attribute, because receivers expect it
  // directly behind the header.
  if (nlmsg_append(msg, &rt, sizeof rt, NLMSG_ALIGNTO) == 0 &&
      nla_put(msg, RTA_DST, len, addr) == 0) {
    bool ok = exchange(sock, msg, [&](const nlmsghdr* m) {
      if (!out) out = parseRouteOutput(m);
    });
    // A failed exchange discards even an interface already found, so the caller never gets a
    // result from an incomplete reply.
    if (!ok) out.reset();
  }
  nlmsg_free(msg);
  return out;
}

void dumpDefaults(nl_sock* sock, int family, std::vector<DefaultRoute>& out) {
  nl_msg* msg = nlmsg_alloc_simple(RTM_GETROUTE, NLM_F_DUMP);
  if (msg == nullptr) return;
  rtmsg rt{};
  rt.rtm_family = static_cast<unsigned char>(family);
  // Routes are collected apart and copied over only when the dump succeeds, so a failed one adds
  // nothing to the caller's list.
  std::vector<DefaultRoute> found;
  if (nlmsg_append(msg, &rt, sizeof rt, NLMSG_ALIGNTO) == 0 &&
      exchange(sock, msg, [&](const nlmsghdr* m) {
        if (auto r = parseDefaultRoute(m)) found.push_back(*r);
      })) {
    out.insert(out.end(), found.begin(), found.end());
  }
  nlmsg_free(msg);
}

}  // namespace

std::optional<int> parseRouteOutput(const nlmsghdr* msg) {
  RouteAttrs r;
  // Other route types, such as unreachable or blackhole, do not lead out through an interface.
  if (!parseRoute(msg, r) || r.rt.rtm_type != RTN_UNICAST) return std::nullopt;
  return oifAttr(r.tb[RTA_OIF]);
}

std::optional<DefaultRoute> parseDefaultRoute(const nlmsghdr* msg) {
  RouteAttrs r;
  if (!parseRoute(msg, r)) return std::nullopt;
  if (r.rt.rtm_family != AF_INET && r.rt.rtm_family != AF_INET6) return std::nullopt;
  // A destination length of 0 bits matches every address, which is what makes a route the default.
  if (r.rt.rtm_dst_len != 0 || r.rt.rtm_type != RTN_UNICAST) return std::nullopt;
  if (r.rt.rtm_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)) return std::nullopt;
  auto oif = oifAttr(r.tb[RTA_OIF]);
  // A route with several next hops carries them in the multipath attribute instead of a single
  // output interface; the first hop then stands for the route.
  if (!oif) oif = firstHopInterface(r.tb[RTA_MULTIPATH]);
  if (!oif) return std::nullopt;
  DefaultRoute d;
  d.family = r.rt.rtm_family;
  d.oif = *oif;
  // Without a priority attribute the metric stays 0, the most preferred value.
  if (nlattr* p = r.tb[RTA_PRIORITY]; p != nullptr && nla_len(p) >= 4) d.metric = nla_get_u32(p);
  return d;
}

std::optional<int> lookupPrimaryInterface() {
  Sock sock = routeSocket();
  if (!sock) return std::nullopt;
  if (auto oif = lookup(sock.get(), AF_INET, kLookupAddressV4)) return oif;
  return lookup(sock.get(), AF_INET6, kLookupAddressV6);
}

std::vector<DefaultRoute> listDefaultRoutes() {
  std::vector<DefaultRoute> out;
  Sock sock = routeSocket();
  if (!sock) return out;
  dumpDefaults(sock.get(), AF_INET, out);
  dumpDefaults(sock.get(), AF_INET6, out);
  return out;
}

}  // namespace app::netmon
