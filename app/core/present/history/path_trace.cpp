#include "core/present/history/path_trace.h"

#include <algorithm>

#include "core/text/cformat.h"

namespace app::present::history {

std::optional<PathHopInfo> trailingSilentStart(const std::vector<PathHopInfo>& hops) {
  if (hops.empty() || hops.back().addr) return std::nullopt;
  const PathHopInfo* candidate = nullptr;
  for (size_t i = 0; i < hops.size(); ++i) {
    if (hops[i].addr) {
      candidate = nullptr;
    } else if (i == 0 || hops[i - 1].addr) {
      candidate = &hops[i];
    }
  }
  return candidate ? std::optional<PathHopInfo>(*candidate) : std::nullopt;
}

std::vector<PathHopInfo> displayHops(const std::vector<PathHopInfo>& hops) {
  std::vector<PathHopInfo> out;
  for (const auto& h : hops) {
    if (h.addr) out.push_back(h);
  }
  if (auto silent = trailingSilentStart(hops)) out.push_back(*silent);
  std::stable_sort(out.begin(), out.end(),
                   [](const PathHopInfo& a, const PathHopInfo& b) { return a.ttl < b.ttl; });
  return out;
}

std::string legLabel(const PathHopInfo& hop) {
  std::string_view leg;
  switch (hop.ttl) {
    case 1: leg = "Your router"; break;
    case 2: leg = "ISP first hop"; break;
    case 3:
    case 4: leg = "ISP network"; break;
    default: leg = hop.reachedTarget ? "Destination" : "Internet backbone";
  }
  std::string out(leg);
  if (hop.addr) out += "  \u00b7  " + *hop.addr;
  return out;
}

std::string_view hopSymbol(const PathHopInfo& hop) {
  return hop.reachedTarget || hop.addr ? "checkmark" : "xmark";
}

Token hopToken(const PathHopInfo& hop) { return hop.addr ? Token::green : Token::red; }

HopTime hopTime(const PathHopInfo& hop) {
  if (!hop.rttMs) return {"no answer", Token::redSoft};
  return {text::truncatedWith(*hop.rttMs, " ms"), Token::textLabel};
}

bool routerReachable(const std::vector<EvidenceItem>& evidence) {
  // The service's own label for its router check.
  return std::any_of(evidence.begin(), evidence.end(), [](const EvidenceItem& e) {
    return e.passed && e.label == "Router reachable";
  });
}

std::optional<std::string_view> breakVerdict(const std::vector<PathHopInfo>& hops,
                                             const std::vector<EvidenceItem>& evidence) {
  if (hops.empty()) return std::nullopt;
  if (std::any_of(hops.begin(), hops.end(), [](const PathHopInfo& h) { return h.reachedTarget; })) {
    return "The route was complete \u2014 the slowdown is past your network.";
  }
  const PathHopInfo& last = hops.back();
  if (last.addr && last.unreachable) {
    switch (last.ttl) {
      case 1:
        return "Your router answered but had no route onward \u2014 the problem starts at your "
               "ISP.";
      case 2:
      case 3:
      case 4: return "The route died inside your ISP's network.";
      default: return "The route died beyond your ISP, out on the internet.";
    }
  }
  auto silent = trailingSilentStart(hops);
  if (!silent) return std::nullopt;
  switch (silent->ttl) {
    case 1:
      // Silence here can be the router rate-limiting its reports to us, not
      // a dead router: trust the checks that reached it.
      if (routerReachable(evidence)) {
        return "Your router answers, but the trace heard nothing back \u2014 it cannot tell where "
               "the route broke beyond your router.";
      }
      return "Your router did not answer \u2014 the problem starts inside your home network.";
    case 2:
      return "Your router answered but your ISP's first hop did not \u2014 the problem starts at "
             "your ISP.";
    case 3:
    case 4: return "The route died inside your ISP's network.";
    default: return "The route died beyond your ISP, out on the internet.";
  }
}

}  // namespace app::present::history
