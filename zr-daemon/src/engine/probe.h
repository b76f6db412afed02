// The engine's probe back end. The service's implementation sends ICMP echoes
// (IcmpProbe, in the probe module); tests use fakes with scripted answers.
//
// Timing contract. A tick's echoes go out when the tick is due, whatever
// earlier ticks are still waiting for: each echo (the latency target, the
// two internet controls, the default gateway) waits for its own reply for
// kEchoWait, so a slow line reads as a high latency and only an echo that
// got no reply within that wait counts as lost. Ticks therefore overlap;
// each one is finished once every echo of it has its reply or its wait has
// ended, and ticks may finish out of order. The monitoring loop hands them
// to Engine::ingest in the order they were sent (a tick whose echo is lost
// holds the ticks after it back until its wait ends), and the engine files
// each under its send time (ProbeTick::sent_ms).
//
// Two ways to run a tick: start_tick(), for a probe that waits for its
// replies on an event loop without blocking a thread (the service's), and
// the blocking methods below with probe_phase(), for fakes and tools that
// run one tick on a thread that may block. No method reports an error: a
// probe that fails counts as no answer, except an echo the kernel refused
// (see icmp_refused()).
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>

#include "model/codes.h"

namespace zr::engine {

// How long an echo waits for its reply before it counts as lost: well past
// any latency threshold and a full bufferbloated queue, so a slow line is
// told from a dead one.
inline constexpr std::chrono::seconds kEchoWait{2};

// EchoOutcome with its companion value.
struct EchoResult {
  model::EchoStatus outcome = model::EchoStatus::NoReply;
  uint32_t value = 0;  // Reply: round trip in whole microseconds; SendFailed: errno of the send
};

// The probe phase's report of one tick, as the verdict reads it.
struct Reachability {
  bool router_reachable = false;  // the gateway answered, or an internet control did
  bool internet_reachable = false;
  bool dns_ok = true;
  uint8_t controls_up = 0;
  uint8_t controls_total = 0;
  bool dns_slow = false;  // the last DNS answer took over a second (or never came in time)
  // A lookup has answered (or run out of time) since the service started:
  // until then dns_ok is no finding, and no evidence may claim it.
  bool dns_checked = true;
};

struct ControlsResult {
  uint8_t up = 0;
  uint8_t total = 2;
};

// The default gateway's echo of one tick, so that loss and delay at the
// router can be set beside loss and delay beyond it, and the router judged
// reachable or not from its own answers. The service echoes the router once
// a second while all is well, on every tick while echoes were lately lost,
// and on every tick whose internet controls all failed (see IcmpProbe).
struct RouterEcho {
  enum class State : uint8_t {
    NotEchoed = 0,  // not echoed this tick
    Reply = 1,      // rtt_us holds the round trip
    Lost = 2,       // no reply within the wait, or the send failed
    NoneKnown = 3,  // no gateway known: nothing could be sent
    // No reply to the echo, but the router answered for itself otherwise
    // meanwhile: a time-exceeded report for an echo sent with TTL 1, or an
    // unreachable report (it has no route onward). It is there; it ignores
    // echo.
    Reported = 4,
  };
  State state = State::NotEchoed;
  uint32_t rtt_us = 0;
  uint32_t address = 0;  // the gateway echoed (IPv4, host order); 0 when none known
};

// The internet controls' own echoes of one tick. When the latency target is
// control A its echo stands for A (a_is_latency) and A sends nothing of its
// own; then only B is independent of the latency echo.
struct ControlEchoes {
  bool a_is_latency = true;
  EchoResult a;  // a copy of the latency echo when a_is_latency
  EchoResult b;
};

struct ProbeTick;

class Probe {
 public:
  virtual ~Probe() = default;

  // The tick's latency echo to the current latency target (blocking).
  virtual EchoResult latency_echo() = 0;

  // The DNS flag of this tick: the cached result of the background check,
  // which this call may start; never waits for the check itself.
  virtual bool dns_ok() = 0;
  // Whether a DNS check has finished yet.
  virtual bool dns_checked() { return true; }

  // Both internet controls, probed at the same time (blocking). `latency` is
  // this tick's latency echo: a control that is the latency target itself
  // sends nothing and counts as answered when the latency echo replied.
  virtual ControlsResult reachability(const EchoResult& latency) = 0;

  // Only when no control answered: whether the default gateway (refreshed
  // when the cached one is old) answers an echo; false when none is known.
  virtual bool gateway_reachable() = 0;

  // A probe that waits for its replies without blocking a thread sends the
  // tick's echoes now and returns true at once; `done` is called exactly
  // once, on the probe's own event loop, with the finished tick (see the
  // timing contract above): possibly before start_tick returns (replies of
  // a near target are read while sending), and in the middle of the probe's
  // own work, so it must not call back into the probe. Ticks may be started
  // while earlier ones still wait. False (the default): the caller runs
  // probe_phase() where it may block.
  virtual bool start_tick(std::function<void(const ProbeTick&)> done) {
    (void)done;
    return false;
  }
};

struct ProbeTick {
  // The wall clock (epoch ms) when the tick's echoes went out: the time its
  // sample, events and windows are filed under. 0: not known (a blocking
  // phase); the engine then takes the time of ingest.
  uint64_t sent_ms = 0;
  EchoResult echo;  // the latency echo
  Reachability reach;
  ControlEchoes controls;
  RouterEcho router;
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
