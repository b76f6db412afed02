// The route trace under "WHERE IT BROKE": which hops are shown, how each
// reads, and the sentence that says where the connection broke. The list is
// the service's, in the order it recorded the hops (which need not be TTL
// order); the silent run at its end is judged in that order.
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

// Every answered hop, then trailingSilentStart, stably sorted by TTL: the
// silent hops before an answer are left out, and of the final silent run
// only its first hop is shown.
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

// True when the incident's own evidence has "Router reachable" passed.
bool routerReachable(const std::vector<EvidenceItem>& evidence);

// The sentence under the rows, judged on the whole list and the incident's
// evidence: a route that reached its target was complete; a last hop that
// answered "no route onward" says the route died at that hop's leg;
// otherwise the TTL where the final silent run starts says where it died,
// except that a trace silent from TTL 1 while the evidence has the router
// reachable says only that the trace cannot tell (the router answers, so
// the home network is not where it broke); nothing when the last hop
// answered without ending the route.
std::optional<std::string_view> breakVerdict(const std::vector<PathHopInfo>& hops,
                                             const std::vector<EvidenceItem>& evidence);

}  // namespace app::present::history
