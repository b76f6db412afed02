// Default-gateway discovery over rtnetlink (no child processes), tried in
// this order:
//   1. the main table's default route (the one the kernel prefers) and its
//      gateway;
//   2. a route lookup for an outside address (policy rules apply); an answer
//      without a gateway falls through;
//   3. the lowest-metric default route with a gateway, in any table, on an
//      interface that is not a tunnel;
//   4. /proc/net/route.
// Nothing here logs except discover_gateway_logged(), the start-up form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "echo/echo.h"

namespace zr::probe {

// One IPv4 route as rtnetlink reports it.
struct Route {
  uint32_t table = 0;
  uint8_t dst_len = 0;
  uint8_t type = 0;  // RTN_UNICAST and so on
  std::optional<Ipv4> gateway;  // RTA_GATEWAY, or the first multipath hop's
  int oif = 0;
  uint32_t priority = 0;  // the metric
};

// Parses RTM_NEWROUTE messages (IPv4 only) out of a netlink reply.
std::vector<Route> parse_routes(std::span<const uint8_t> netlink);
// Parses RTM_NEWLINK messages: interface index → ARPHRD_* type.
std::map<int, uint16_t> parse_link_types(std::span<const uint8_t> netlink);

// True for link types that carry tunnels (tun, wireguard, ppp, gre, sit...).
bool is_tunnel_link(uint16_t arphrd_type);

// Step 1: gateway of the main table's preferred default route.
std::optional<Ipv4> main_default_gateway(const std::vector<Route>& routes);
// Step 3: lowest-metric default route with a gateway on a non-tunnel link.
std::optional<Ipv4> lowest_metric_default_gateway(const std::vector<Route>& routes,
                                                  const std::map<int, uint16_t>& link_types);
// Step 4: the first default line with a gateway in /proc/net/route's text.
std::optional<Ipv4> proc_route_gateway(std::string_view text);

// The outside address whose route is looked up in step 2 (nothing is sent).
inline constexpr Ipv4 kGatewayLookupAddress = 0x01010101;

// Step 2 on the live system: the gateway of the route towards `dst`.
std::optional<Ipv4> route_lookup_gateway(Ipv4 dst);

// All four steps on the live system; blocking.
std::optional<Ipv4> discover_gateway();

// discover_gateway() plus its start-up line on standard error.
std::optional<Ipv4> discover_gateway_logged();

}  // namespace zr::probe
