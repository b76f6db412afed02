/*
 * Turns the recorded hops of a route trace into display rows and into one sentence on where the
 * connection broke. A hop counts as answered when it has an address. The silent run at the end is
 * found in list order, and only the rows are sorted by TTL, so breakVerdict needs the hops as
 * recorded and not the result of displayHops. routeContext first condenses the incident into its
 * checks and its blame, and breakVerdict weighs the hops against them.
 */
#include "core/present/history/path_trace.h"

#include <algorithm>

#include "core/text/cformat.h"

namespace app::present::history {

// One pass keeps the start of the current silent run: an answer clears it, and a silent hop at the
// front or right after an answer sets it. With 1 and 3 answered and 2, 4 and 5 silent, the
// candidate goes from 2 to none to 4 and stays there.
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
  size_t shown = hops.size();
  // With the last two of five hops silent, shown drops from 5 to 4 and stops because the third hop
  // answered. The bound shown > 1 keeps the index in range when every hop is silent, and leaves
  // one row.
  if (!hops.empty() && !hops.back().addr) {
    // The final silent run, in list order: only its first hop stays.
    while (shown > 1 && !hops[shown - 2].addr) --shown;
  }
  std::vector<PathHopInfo> out(hops.begin(), hops.begin() + static_cast<std::ptrdiff_t>(shown));
  // Sorting comes after the cut, since sorting first could put other hops at the end. The stable
  // sort keeps hops of equal TTL in their recorded order.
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
    // The target is looked at only from TTL 5 on (or below 1), so a target reached at TTL 2 still
    // reads "ISP first hop".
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
  // This goes by the time alone, so a hop with an address but no time also reads "no answer".
  if (!hop.rttMs) return {"no answer", Token::redSoft};
  return {text::truncatedWith(*hop.rttMs, " ms"), Token::textLabel};
}

namespace {

constexpr std::string_view kComplete =
    "The route was complete \u2014 the slowdown is past your network.";
constexpr std::string_view kCompleteLocal =
    "The route was complete \u2014 the trouble lies between this device and your router.";
constexpr std::string_view kCompleteAgain =
    "The route was complete again when traced \u2014 the failure came and went.";
constexpr std::string_view kHome =
    "Your router did not answer \u2014 the problem starts inside your home network.";
constexpr std::string_view kSilentPastRouter =
    "Your router answers, but the trace heard nothing back \u2014 it cannot tell where the "
    "route broke beyond your router.";
constexpr std::string_view kIspFirstHop =
    "Your router answered but your ISP's first hop did not \u2014 the problem starts at your "
    "ISP.";
constexpr std::string_view kInsideIsp = "The route died inside your ISP's network.";
constexpr std::string_view kBeyondIsp = "The route died beyond your ISP, out on the internet.";
constexpr std::string_view kRouterNoRoute =
    "Your router answered but had no route onward \u2014 the problem starts at your ISP.";
constexpr std::string_view kRouterNoRouteDespiteCheck =
    "Your router answered the trace but not the router check, and had no route onward.";
constexpr std::string_view kRouterDespiteCheck =
    "The trace reached your router, though it failed the router check \u2014 the trace cannot "
    "tell where the connection broke.";
constexpr std::string_view kServerSilent =
    "The tracked server did not answer the trace, while your router and internet checks did "
    "\u2014 the problem lies with the service or the route to it.";
constexpr std::string_view kServerNoRoute =
    "A router on the way had no route to the tracked server \u2014 the problem lies on the "
    "route to the service.";
constexpr std::string_view kNotThrough =
    "The trace did not get through, though your internet checks passed \u2014 it cannot tell "
    "where the route broke.";

// The first item with exactly this label decides. A missing check gives nothing, which callers
// must keep apart from a failed one.
std::optional<bool> check(const std::vector<EvidenceItem>& evidence, std::string_view label) {
  for (const auto& e : evidence) {
    if (e.label == label) return e.passed;
  }
  return std::nullopt;
}

// Where a route that ended at this TTL ended, by leg.
std::string_view diedAt(int64_t ttl) {
  // A hop at TTL 2 that reports no route did answer, so the break is put inside the ISP. Silence
  // at TTL 2 gets the sentence about the ISP's first hop instead.
  if (ttl <= 2) return ttl == 1 ? kRouterNoRoute : kInsideIsp;
  return ttl <= 4 ? kInsideIsp : kBeyondIsp;
}

}  // namespace

RouteContext routeContext(const Incident& incident) {
  RouteContext c;
  // The service's own labels for its checks.
  c.routerReachable = check(incident.evidence, "Router reachable");
  c.internetReachable = check(incident.evidence, "Internet reachable");
  // Either the culprit or the class is enough here.
  c.remoteService = incident.verdict.culprit == Verdict::CulpritTag::remoteService ||
                    incident.classification == IncidentClass::remoteService;
  // The class counts only when the verdict names no party: an ISP culprit with a localNetwork
  // class leaves this false.
  c.localNetwork = incident.verdict.culprit == Verdict::CulpritTag::local ||
                   ((incident.verdict.culprit == Verdict::CulpritTag::inconclusive ||
                     incident.verdict.culprit == Verdict::CulpritTag::legacyOutside) &&
                    (incident.classification == IncidentClass::localNetwork ||
                     incident.classification == IncidentClass::gateway));
  return c;
}

// The order of the cases matters: a reached target comes first, then a failed router check, then
// both checks reachable, and only what is left is judged by leg.
std::optional<std::string_view> breakVerdict(const std::vector<PathHopInfo>& hops,
                                             const RouteContext& context) {
  if (hops.empty()) return std::nullopt;
  // An absent check equals neither true nor false. A failed router check hides the internet check,
  // and a reachable router without an internet check counts as both reachable.
  const bool routerFailed = context.routerReachable == false;
  const bool internetFailed = !routerFailed && context.internetReachable == false;
  const bool bothReachable = context.routerReachable == true && !internetFailed;
  // Any hop may be the target, so silent hops recorded after it do not turn a complete route into
  // a broken one.
  if (std::any_of(hops.begin(), hops.end(), [](const PathHopInfo& h) { return h.reachedTarget; })) {
    if (routerFailed || internetFailed) return kCompleteAgain;
    return context.localNetwork ? kCompleteLocal : kComplete;
  }
  const bool anyAnswer = std::any_of(hops.begin(), hops.end(),
                                     [](const PathHopInfo& h) { return h.addr.has_value(); });
  const PathHopInfo& last = hops.back();
  std::optional<int64_t> noRouteAt;
  // Only the last hop can end the route with a refusal, and only if it has an address. As a silent
  // run needs a last hop without one, noRouteAt and silent are never both set.
  if (last.addr && last.unreachable) noRouteAt = last.ttl;
  const auto silent = trailingSilentStart(hops);

  if (routerFailed) {
    if (!anyAnswer) return kHome;
    return noRouteAt == 1 ? kRouterNoRouteDespiteCheck : kRouterDespiteCheck;
  }
  if (bothReachable) {
    if (!anyAnswer) return kSilentPastRouter;
    // The last hop answered and refused nothing, so the trace shows no break to describe.
    if (!noRouteAt && !silent) return std::nullopt;
    if (context.remoteService) return noRouteAt ? kServerNoRoute : kServerSilent;
    return kNotThrough;
  }
  // The internet failed behind a reachable router, or the incident has no
  // checks to go by: the route's end names the leg.
  if (noRouteAt) return diedAt(*noRouteAt);
  if (!silent) return std::nullopt;
  // The first hop of the silent run names the leg, not the last: with 1 answered and 2 to 4
  // silent, this is 2.
  switch (silent->ttl) {
    case 1:
      // Silence here can be the router rate-limiting its reports to us, not
      // a dead router: trust the checks that reached it.
      return context.routerReachable == true ? kSilentPastRouter : kHome;
    case 2:
      return kIspFirstHop;
    case 3:
    case 4:
      return kInsideIsp;
    default:
      return kBeyondIsp;
  }
}

}  // namespace app::present::history
