// The engine's probe back end. The service's implementation sends ICMP echoes
// (IcmpProbe, in the probe module); tests use a fake with scripted answers.
//
// Contract: every blocking method blocks for at most about one echo
// time-out and is called from a thread that may block (a blocking pool,
// never the thread that holds the engine). A probe that never blocks runs
// the whole phase itself instead (start_phase). Implementations are shared
// by the engine and the monitoring loop and must be safe to call from
// several threads. No method reports an error: a probe that fails counts as
// no answer, except an echo the kernel refused (see icmp_refused()).
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>

#include "model/codes.h"

namespace zr::engine {

// EchoOutcome with its companion value.
struct EchoResult {
  model::EchoStatus outcome = model::EchoStatus::NoReply;
  uint32_t value = 0;  // Reply: round trip in whole microseconds; SendFailed: errno of the send
};

// The probe phase's report of one tick.
struct Reachability {
  bool router_reachable = false;
  bool internet_reachable = false;
  bool dns_ok = true;
  uint8_t controls_up = 0;
  uint8_t controls_total = 0;
  // A lookup has answered (or run out of time) since the service started:
  // until then dns_ok is no finding, and no evidence may claim it.
  bool dns_checked = true;
};

struct ControlsResult {
  uint8_t up = 0;
  uint8_t total = 2;
};

struct ProbeTick;

class Probe {
 public:
  virtual ~Probe() = default;

  // The tick's latency echo to the current latency target.
  virtual EchoResult latency_echo() = 0;

  // The DNS flag of this tick: the cached result of the background check,
  // which this call may start; never waits for the check itself.
  virtual bool dns_ok() = 0;
  // Whether a DNS check has finished yet.
  virtual bool dns_checked() { return true; }

  // Both internet controls, probed at the same time. `latency` is this
  // tick's latency echo: a control that is the latency target itself sends
  // nothing and counts as answered when the latency echo replied.
  virtual ControlsResult reachability(const EchoResult& latency) = 0;

  // Only when no control answered: whether the default gateway (refreshed
  // when the cached one is old) answers an echo; false when none is known.
  virtual bool gateway_reachable() = 0;

  // A probe that waits for its replies without blocking a thread starts
  // the whole phase (what probe_phase() does) and returns true at once;
  // `done` is then called exactly once, from the probe's own event loop,
  // with the tick. Phases never overlap: the next one starts after `done`.
  // False (the default): the caller runs probe_phase() where it may block.
  virtual bool start_phase(std::function<void(const ProbeTick&)> done) {
    (void)done;
    return false;
  }
};

struct ProbeTick {
  EchoResult echo;
  Reachability reach;
};

// The kernel refused the echo itself (no ICMP permission, or a packet
// filter): the probe reports it as a send that failed with EACCES or
// EPERM. Nothing was measured, which is not loss.
inline bool icmp_refused(const EchoResult& echo) {
  return echo.outcome == model::EchoStatus::SendFailed && (echo.value == EACCES || echo.value == EPERM);
}

// One probe phase: the latency echo, the DNS flag, the controls and, only
// when no control answered, the gateway. Blocking; call it outside the
// engine's lock and hand the result to Engine::ingest.
ProbeTick probe_phase(Probe& probe);

}  // namespace zr::engine
