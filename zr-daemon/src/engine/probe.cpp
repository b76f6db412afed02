/*
 * Builds one tick from blocking probe calls, with each answer deciding whether the next question
 * is asked.
 */
#include "engine/probe.h"

namespace zr::engine {

ProbeTick probe_phase(Probe& probe) {
  ProbeTick t;
  t.echo = probe.latency_echo();
  t.controls.a = t.echo;
  t.reach.dns_ok = probe.dns_ok();
  t.reach.dns_checked = probe.dns_checked();
  // Set before the early return, so a refused tick reports 0 of 2 controls, not 0 of 0.
  t.reach.controls_total = 2;
  // The controls and the gateway would be refused alike.
  if (icmp_refused(t.echo)) return t;
  const ControlsResult c = probe.reachability(t.echo);
  t.reach.controls_up = c.up;
  t.reach.controls_total = c.total;
  if (c.up > 0) {
    // t.router stays NotEchoed on this path, since the gateway is not asked.
    t.reach.router_reachable = true;
    t.reach.internet_reachable = true;
  } else {
    t.reach.internet_reachable = false;
    t.reach.router_reachable = probe.gateway_reachable();
    t.router.state = t.reach.router_reachable ? RouterEcho::State::Reply : RouterEcho::State::Lost;
  }
  return t;
}

}  // namespace zr::engine
