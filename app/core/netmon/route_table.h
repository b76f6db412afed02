// The routing questions the monitor asks over rtnetlink: which interface a
// packet to an outside address leaves by (a route lookup like "ip route
// get", so policy rules apply), and which default routes exist. Nothing is
// sent to the address; the kernel only looks the route up.
#pragma once

#include <optional>
#include <vector>

#include "core/netmon/observation.h"

struct nlmsghdr;

namespace app::netmon {

// The looked-up addresses: documentation addresses, so that no local
// route can claim them.
inline constexpr const char* kLookupAddressV4 = "198.51.100.7";
inline constexpr const char* kLookupAddressV6 = "2001:db8::7";

// The output interface of an RTM_NEWROUTE answer to a lookup; absent for
// anything but a unicast route with an output interface.
std::optional<int> parseRouteOutput(const nlmsghdr* msg);

// One message of a route dump as a usable default route (any table, IPv4
// or IPv6, unicast, prefix length 0, not marked dead or link-down); the
// interface is RTA_OIF or the first hop of a multipath route.
std::optional<DefaultRoute> parseDefaultRoute(const nlmsghdr* msg);

// The output interface for the IPv4 lookup address, else for the IPv6 one.
std::optional<int> lookupPrimaryInterface();

// Every usable default route, IPv4 and IPv6.
std::vector<DefaultRoute> listDefaultRoutes();

}  // namespace app::netmon
