/*
 * Smooths single ticks into a judgement by keeping two runs, which judge extends or ends before
 * measuring them against the span.
 */
#include "engine/reach_span.h"

namespace zr::engine {

Reachability ReachSpan::judge(const ProbeTick& tick, uint64_t now) {
  Reachability out = tick.reach;
  if (tick.reach.controls_up > 0 || tick.reach.internet_reachable) {
    internet_.end();
    router_.end();
  } else {
    internet_.add(now);
    switch (tick.router.state) {
      case RouterEcho::State::Reply:
      case RouterEcho::State::Reported:
        router_.end();
        break;
      case RouterEcho::State::Lost:
      case RouterEcho::State::NoneKnown:
        router_.add(now);
        break;
      // Nothing was sent to the router, so its run neither grows nor ends.
      case RouterEcho::State::NotEchoed:
        break;
    }
  }
  // At 200 ms a tick, the fourth silent one is only 600 ms in; the sixth, at 1000 ms, is the first
  // held.
  out.internet_reachable = !internet_.held(now);
  out.router_reachable = out.internet_reachable || !router_.held(now);
  return out;
}

void ReachSpan::clear() {
  internet_.end();
  router_.end();
}

}  // namespace zr::engine
