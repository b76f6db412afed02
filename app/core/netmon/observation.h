// What one look at the system found, and the record made from it. The look
// itself (route lookup, sysfs, nl80211) is behind SystemView so the rules
// here run on fakes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/netmon/context.h"

namespace app::netmon {

// The figures of a Wi-Fi interface; numbers are 0 when not known.
struct WifiFigures {
  std::optional<std::string> ssid;  // absent or empty when withheld
  int rssiDbm = 0;
  int noiseDbm = 0;
  int channel = 0;
  double txRateMbps = 0;
  bool operator==(const WifiFigures&) const = default;
};

struct Observation {
  Context::NetworkKind kind = Context::NetworkKind::other;  // of the interface traffic uses
  bool tunnel = false;                                      // the primary interface is a tunnel
  std::optional<WifiFigures> wifi;  // absent when no Wi-Fi interface answered
  bool operator==(const Observation&) const = default;
};

// The record for an observation: Wi-Fi with its network's name ("Wi-Fi"
// when withheld) and figures, or "VPN"/"Other" with zero figures when no
// Wi-Fi interface answered; "Ethernet"; otherwise "VPN" behind a tunnel,
// else "Other".
Context buildContext(const Observation& o);

// How an interface classifies (see classifyLink in sysfs_link.h).
struct LinkClass {
  Context::NetworkKind kind = Context::NetworkKind::other;
  bool tunnel = false;
  bool operator==(const LinkClass&) const = default;
};

// A default route as the routing tables hold it.
struct DefaultRoute {
  int family = 0;  // AF_INET or AF_INET6
  int oif = 0;     // output interface index
  unsigned metric = 0;
  bool operator==(const DefaultRoute&) const = default;
};

// The interface of the best default route whose interface is not a tunnel:
// IPv4 before IPv6, then the lowest metric, then the first listed.
std::optional<int> bestUnderlyingInterface(const std::vector<DefaultRoute>& routes,
                                           const std::function<bool(int oif)>& isTunnel);

// The system as the monitor reads it.
class SystemView {
 public:
  virtual ~SystemView() = default;
  // Index of the interface a packet to an outside address would leave by.
  virtual std::optional<int> primaryInterface() = 0;
  virtual std::vector<DefaultRoute> defaultRoutes() = 0;
  // Empty when the index names no interface.
  virtual std::string interfaceName(int index) = 0;
  virtual LinkClass classify(const std::string& name) = 0;
  // Absent when no Wi-Fi interface answers for it.
  virtual std::optional<WifiFigures> wifi(int index, const std::string& name) = 0;
};

// One look: the primary interface says whether traffic is tunnelled; the
// kind comes from the primary interface, or, behind a tunnel, from the
// best non-tunnel default route (so Wi-Fi behind a VPN reads as Wi-Fi).
// Without a primary interface, or behind a tunnel with no other default
// route, the kind is other.
Observation observe(SystemView& system);

}  // namespace app::netmon
