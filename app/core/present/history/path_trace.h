// The route trace under "WHERE IT BROKE": which hops are shown, how each
// reads, and the sentence that says where the connection broke. The list is
// the service's, in the order it recorded the hops (which need not be TTL
// order); the silent run at its end is judged in that order.
//
// The sentence is judged on the hops and on the incident's own checks and
// verdict together, so that the route never tells another story than the
// evidence, the conclusion and the title above it. The trace is one moment
// of the incident (it starts on its first bad tick and may outlast a short
// outage); the checks are the incident's whole. Where the two differ, the
// sentence says what the trace saw without naming another culprit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/appmodel/types.h"
#include "core/present/tokens.h"

namespace app::present::history {

// The first hop of the run of unanswered hops that ends the list, in list
// order; nothing when the list is empty or its last hop answered.
std::optional<PathHopInfo> trailingSilentStart(const std::vector<PathHopInfo>& hops);

// Every hop up to the first of the final silent run, in list order, then
// stably sorted by TTL: a silent hop before one that answered is shown (as
// silent), and of the final silent run only its first hop.
std::vector<PathHopInfo> displayHops(const std::vector<PathHopInfo>& hops);

// TTL 1 "Your router", 2 "ISP first hop", 3–4 "ISP network", else
// "Destination" for the target hop or "Internet backbone"; with an address
// the leg is followed by "  ·  " and the address.
std::string legLabel(const PathHopInfo& hop);

// "checkmark" when the hop answered or is the target, else "xmark"; green
// when it answered, else red (a silent target hop shows a red checkmark).
std::string_view hopSymbol(const PathHopInfo& hop);
Token hopToken(const PathHopInfo& hop);

// The right-hand column: "no answer" in redSoft without a response time,
// else the time cut to whole milliseconds ("23 ms") in textLabel; "---"
// when the time is not finite.
struct HopTime {
  std::string text;
  Token token;
};
HopTime hopTime(const PathHopInfo& hop);

// What the incident itself says, as far as the route sentence needs it.
struct RouteContext {
  std::optional<bool> routerReachable;    // its "Router reachable" check, if it has one
  std::optional<bool> internetReachable;  // its "Internet reachable" check, if it has one
  bool remoteService = false;             // it blames the tracked server (which was traced)
  bool localNetwork = false;              // it blames the home network or the router
  bool operator==(const RouteContext&) const = default;
};
RouteContext routeContext(const Incident& incident);

// The sentence under the rows; nothing when the trace says nothing (no
// hops, or its last hop answered without ending the route).
//
// A trace that reached its target: "complete" while the incident's checks
// had the router and the internet reachable, else "complete again when
// traced" (the outage had passed; never "past your network" under a failed
// check); under a verdict that blames the home network (loss or delay at the
// router, which a trace cannot see) the trouble is placed before the router,
// never "past your network". Otherwise, with the router check failed: "did not answer" only
// when nothing answered the trace at all; a router that answered the trace
// though not its check is said to have done so. With the router reachable
// and the internet not: where the route ended ("no route onward" or the
// first silent hop) names the leg, except that a trace silent from the
// router on cannot tell. With both reachable: a silent trace cannot tell;
// a remote-service incident says the tracked server, or the route to it,
// did not answer; any other says only that the trace did not get through.
// Without the checks (an incident recorded before them) the hops alone
// decide, by leg.
std::optional<std::string_view> breakVerdict(const std::vector<PathHopInfo>& hops,
                                             const RouteContext& context);

}  // namespace app::present::history
