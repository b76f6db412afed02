#include "pathtrace/walk.h"

namespace zr::pathtrace {

namespace {

using Kind = HopAnswer::Kind;

PathHop hop_of(const HopAnswer& a, uint8_t ttl, const Ipv4& target) {
  PathHop hop;
  hop.ttl = ttl;
  if (a.kind == Kind::kNone) return hop;
  hop.rtt_ms = a.rtt_ms;
  hop.addr = a.from;
  if (a.kind == Kind::kEchoReply) {
    if (!hop.addr) hop.addr = target;
    hop.reached = true;
  } else if (a.kind == Kind::kUnreachable) {
    hop.unreachable = true;
    // The target refusing our echo still shows the route up to it works.
    hop.reached = a.from == target;
  }
  return hop;
}

bool ends_walk(const HopAnswer& a) {
  return a.kind == Kind::kEchoReply || a.kind == Kind::kUnreachable;
}

}  // namespace

std::vector<PathHop> walk_path(const Ipv4& target, uint8_t max_ttl, const WalkTiming& timing,
                               const ProbeTtl& probe) {
  std::vector<PathHop> hops;
  for (uint8_t ttl = 1; ttl <= max_ttl && ttl != 0; ++ttl) {
    const HopAnswer a = probe(ttl, timing.hop);
    if (a.kind != Kind::kUnreachable || a.from == target) {
      hops.push_back(hop_of(a, ttl, target));
      if (ends_walk(a)) break;
      continue;
    }
    const bool placed = hops.empty() || (hops.back().addr && hops.back().addr != a.from);
    if (placed) {
      hops.push_back(hop_of(a, ttl, target));
      break;
    }
    // Something at or before this TTL has no route onward; the answered
    // hop before the silent run is not it (or is, when it is the reporter,
    // and then the break simply lies beyond it).
    hops.push_back(hop_of(HopAnswer{}, ttl, target));
    size_t first_silent = hops.size() - 1;
    while (first_silent > 0 && !hops[first_silent - 1].addr) --first_silent;
    if (first_silent == hops.size() - 1) break;  // no silent hop before this one
    const uint8_t again_ttl = hops[first_silent].ttl;
    const HopAnswer again = probe(again_ttl, timing.recheck);
    if (ends_walk(again)) {
      hops.resize(first_silent);
      hops.push_back(hop_of(again, again_ttl, target));
    } else if (again.kind == Kind::kTimeExceeded) {
      hops[first_silent] = hop_of(again, again_ttl, target);
    }
    break;
  }
  return hops;
}

}  // namespace zr::pathtrace
