// The path trace's reasoning, apart from its sockets: which TTL to probe
// next, how long to listen, and which hop an answer belongs to.
//
// A time-exceeded report comes from the router at exactly the probed TTL.
// A destination-unreachable report does not: a router without a route
// answers every TTL that reaches it, so a report heard at TTL t comes from
// some router at t or before. Routers also rate-limit these reports (about
// one a second towards us, and our own monitoring spends that budget too),
// so the report for the router's own TTL can be missing while the next
// TTL's arrives. An unreachable report is therefore placed at t only when
// nothing before t can have sent it: t is 1, or hop t-1 answered from
// another address. Otherwise the first silent hop is asked again, for
// longer, and when the reporter answers there it is placed there; when it
// does not, the trace ends with silent hops rather than a guessed place.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "pathtrace/hops.h"

namespace zr::pathtrace {

// What probing one TTL heard first.
struct HopAnswer {
  enum class Kind { kNone, kTimeExceeded, kUnreachable, kEchoReply };
  Kind kind = Kind::kNone;
  std::optional<Ipv4> from;  // the router or host that answered, when IPv4
  std::optional<float> rtt_ms;
};

// How one TTL is asked: for how long, and how often an echo goes out
// within that time.
struct Ask {
  std::chrono::nanoseconds window;
  std::chrono::nanoseconds gap;
  bool operator==(const Ask&) const = default;
};

// Probes time-to-live `ttl` as `ask` says and returns the first answer, or
// kNone.
using ProbeTtl = std::function<HopAnswer(uint8_t ttl, const Ask& ask)>;

struct WalkTiming {
  Ask hop;      // a hop silent this long counts as silent
  Ask recheck;  // the second ask of a silent hop: longer and more insistent,
                // to win a rate-limited router's next report
};

// Walks TTL 1..max_ttl towards `target`: a time-exceeded answer fills its
// hop and the walk goes on; an echo reply fills its hop as reached and ends
// the walk; an unreachable report ends it, placed as described above (a
// report from the target itself counts as reaching it). At most one recheck
// per walk. Hops come out in TTL order, one per TTL probed.
std::vector<PathHop> walk_path(const Ipv4& target, uint8_t max_ttl, const WalkTiming& timing,
                               const ProbeTtl& probe);

}  // namespace zr::pathtrace
