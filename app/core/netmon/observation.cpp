/*
 * Decides which interface describes the network in use and turns that into a record. The first
 * step reads the system through SystemView alone and yields an Observation; the second is a pure
 * mapping from that to a Context. Default routes are consulted only when the primary interface is
 * a tunnel.
 */
#include "core/netmon/observation.h"

#include <sys/socket.h>

namespace app::netmon {

Context buildContext(const Observation& o) {
  Context c;
  c.kind = o.kind;
  c.vpn = o.tunnel;
  switch (o.kind) {
    case Context::NetworkKind::wifi:
      if (o.wifi) {
        c.name = o.wifi->ssid && !o.wifi->ssid->empty() ? *o.wifi->ssid : "Wi-Fi";
        c.rssiDbm = o.wifi->rssiDbm;
        c.noiseDbm = o.wifi->noiseDbm;
        c.channel = o.wifi->channel;
        c.txRateMbps = o.wifi->txRateMbps;
      } else {
        // The kind stays wifi here; only the name and the untouched figures show that no interface
        // answered.
        c.name = o.tunnel ? "VPN" : "Other";
      }
      break;
    case Context::NetworkKind::ethernet:
      c.name = "Ethernet";
      break;
    case Context::NetworkKind::other:
      c.name = o.tunnel ? "VPN" : "Other";
      break;
  }
  return c;
}

std::optional<int> bestUnderlyingInterface(const std::vector<DefaultRoute>& routes,
                                           const std::function<bool(int oif)>& isTunnel) {
  const DefaultRoute* best = nullptr;
  auto rank = [](const DefaultRoute& r) { return r.family == AF_INET ? 0 : 1; };
  for (const auto& r : routes) {
    if (r.oif <= 0 || isTunnel(r.oif)) continue;
    // Strict comparisons keep the earlier route on a tie. Family outranks metric, so IPv4 with
    // metric 1024 beats IPv6 with metric 0.
    if (!best || rank(r) < rank(*best) || (rank(r) == rank(*best) && r.metric < best->metric)) {
      best = &r;
    }
  }
  if (!best) return std::nullopt;
  return best->oif;
}

Observation observe(SystemView& system) {
  Observation o;
  auto primary = system.primaryInterface();
  if (!primary) return o;
  std::string primaryName = system.interfaceName(*primary);
  if (primaryName.empty()) return o;
  LinkClass primaryClass = system.classify(primaryName);
  // Set before the early return below, so a tunnel with no usable route beneath it is still
  // reported as one.
  o.tunnel = primaryClass.tunnel;

  int kindIndex = *primary;
  std::string kindName = primaryName;
  LinkClass kindClass = primaryClass;
  if (primaryClass.tunnel) {
    auto under = bestUnderlyingInterface(system.defaultRoutes(), [&](int oif) {
      std::string n = system.interfaceName(oif);
      // An interface without a name is treated like a tunnel so that its route is skipped.
      return n.empty() || system.classify(n).tunnel;
    });
    if (!under) return o;
    kindIndex = *under;
    kindName = system.interfaceName(kindIndex);
    kindClass = system.classify(kindName);
  }
  o.kind = kindClass.kind;
  if (o.kind == Context::NetworkKind::wifi) o.wifi = system.wifi(kindIndex, kindName);
  return o;
}

}  // namespace app::netmon
