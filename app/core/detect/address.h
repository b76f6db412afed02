// The public-address filter of the endpoint discovery.
#pragma once

#include <string_view>

namespace app::detect {

// True only for a parsable, public, routable unicast address (IPv4 dotted or
// IPv6 text). An IPv4-mapped IPv6 address (::ffff:a.b.c.d) is judged by the
// IPv4 rules, so a Java game's LAN or loopback peer is not public.
bool isRoutablePublic(std::string_view host);

}  // namespace app::detect
