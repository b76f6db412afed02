// IcmpProbe: the engine's probe back end on ICMP echo. One per service,
// shared by the engine and the monitoring loop.
//
// Per tick: the latency echo to probe::latency_target(); the DNS flag from
// the background check; control A (skipped when it is the latency target,
// whose echo then counts for it) and control B at the same time; and, only
// when neither control answered, an echo to the cached default gateway,
// looked up again when the cached answer is 5 s old or older.
//
// The monitoring loop runs the phase through start_phase(): the latency
// echo, then the controls, go out on long-lived non-blocking sockets (one
// per kind, so the kernel's per-socket id keeps their replies apart), and
// their replies are waited for on the io_context, with no thread hand-off. Replies that came back before the phase looked (a near target)
// are read without waiting at all. Only the rare gateway step, which looks
// up routes and echoes, runs on the monitoring pool. The blocking methods of
// engine::Probe remain for callers that run a phase on a thread that may
// block.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/probe.h"
#include "probe/dns_check.h"
#include "echo/echo.h"

namespace zr::runtime {
class Runtime;
}

namespace zr::probe {

struct GatewayCache {
  std::chrono::steady_clock::time_point found_at;
  std::optional<Ipv4> gateway;
};

// Echo time-out of the latency echo, the controls and the gateway echo.
inline constexpr std::chrono::milliseconds kEchoTimeout{150};
// A cached gateway older than this is looked up again (on a tick without
// internet only).
inline constexpr std::chrono::seconds kGatewayMaxAge{5};

class IcmpProbe : public engine::Probe, public std::enable_shared_from_this<IcmpProbe> {
 public:
  using GatewayLookup = std::function<std::optional<Ipv4>()>;

  // `gateway` is the start-up discovery's answer, kept as the first cache
  // entry. Reads the process id, the controls and the DNS host once, and
  // writes one line to standard error when ICMP sockets are refused.
  IcmpProbe(runtime::Runtime& rt, std::optional<Ipv4> gateway,
            GatewayLookup lookup = nullptr, DnsHealth::Lookup dns_lookup = system_lookup);

  engine::EchoResult latency_echo() override;
  bool dns_ok() override;
  bool dns_checked() override;
  engine::ControlsResult reachability(const engine::EchoResult& latency) override;
  bool gateway_reachable() override;
  // Needs the probe to be owned by a shared_ptr.
  bool start_phase(std::function<void(const engine::ProbeTick&)> done) override;

  // One echo with this probe's identifier and time-out; blocking.
  std::optional<float> echo_rtt(Ipv4 target, uint16_t seq);

  uint16_t ident() const { return ident_; }
  Ipv4 control_addr() const { return control_a_; }
  Ipv4 control_b_addr() const { return control_b_; }
  const std::string& dns_host() const { return dns_.host(); }
  GatewayCache gateway_cache() const;

 private:
  struct Phase;
  void await_step();
  void watch_reply(int which, uint64_t generation);
  void end_step();

  runtime::Runtime& rt_;
  std::shared_ptr<Phase> phase_;
  const uint16_t ident_;
  const Ipv4 control_a_;
  const Ipv4 control_b_;
  const std::optional<Ipv4> forced_target_;  // ZR_TARGET, read once
  GatewayLookup lookup_;
  DnsHealth dns_;
  mutable std::mutex gateway_mu_;
  GatewayCache gateway_;
  // Where this tick's latency echo went; control A shares it when equal.
  std::atomic<Ipv4> last_target_{0};
};

// Sequence numbers by probe kind, from the wall clock (epoch ms).
uint16_t latency_seq(uint64_t epoch_ms);
uint16_t kind_seq(uint16_t base, uint64_t epoch_ms);

}  // namespace zr::probe
