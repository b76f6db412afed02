// IcmpProbe: the engine's probe back end on ICMP echo. One per service,
// shared by the engine and the monitoring loop.
//
// Per tick (start_tick): the latency echo to probe::latency_target(), control
// A (skipped when it is the latency target, whose echo then counts for it),
// control B and the cached default gateway all go out at once, on one
// long-lived non-blocking socket whose replies wake the io_context once
// for all that came together; the DNS flag is read from the background
// check. Replies are read as they come, with no thread hand-off, and
// matched to the echo they answer (its tick and kind) through an EchoBook,
// so a reply belongs to its own tick however late it is; replies already
// there when a tick's echoes are out (a near target) are read without
// waiting at all. The kinds keep their sequence ranges on the wire. An echo counts as lost only
// when engine::kEchoWait has passed without its reply. A tick is finished, and handed to its
// `done`, once all of its echoes are; ticks overlap and may finish out of order (see
// engine/probe.h).
//
// The router: the gateway is echoed once a second (on the tick due then)
// while all is well, and on every tick while an echo was lost lately or an
// earlier tick still waits, so that its loss is measured beside the loss
// beyond it when that matters; a tick whose controls all failed and did not
// echo it echoes it once they have failed, and finishes when it answers or
// its wait ends. A router slow to answer, or a tick without internet, asks
// a router that may ignore echo for a report of its own (router_report.h):
// a lost echo on a tick without internet, with such a report about when it
// was sent, is RouterEcho::Reported. Its result is carried in the tick. The
// cached
// gateway is looked up again, off the io_context, when a tick had no
// internet and the cache is 5 s old or older; later echoes use its answer.
//
// The blocking methods of engine::Probe remain for tools that run a phase on
// a thread that may block.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "echo/echo.h"
#include "engine/probe.h"
#include "probe/dns_check.h"

namespace zr::runtime {
class Runtime;
}

namespace zr::probe {

struct GatewayCache {
  std::chrono::steady_clock::time_point found_at;
  std::optional<Ipv4> gateway;
};

// Wait of the latency echo, the controls and the gateway echo.
inline constexpr std::chrono::milliseconds kEchoTimeout = engine::kEchoWait;
// A cached gateway older than this is looked up again (on a tick without
// internet only).
inline constexpr std::chrono::seconds kGatewayMaxAge{5};

class IcmpProbe : public engine::Probe, public std::enable_shared_from_this<IcmpProbe> {
 public:
  using GatewayLookup = std::function<std::optional<Ipv4>()>;

  // `gateway` is the start-up discovery's answer, kept as the first cache
  // entry. Reads the process id, the controls and the DNS host once, and
  // writes one line to standard error when ICMP sockets are refused.
  IcmpProbe(runtime::Runtime& rt, std::optional<Ipv4> gateway, GatewayLookup lookup = nullptr,
            DnsHealth::Lookup dns_lookup = system_lookup);
  ~IcmpProbe() override;

  engine::EchoResult latency_echo() override;
  bool dns_ok() override;
  bool dns_checked() override;
  engine::ControlsResult reachability(const engine::EchoResult& latency) override;
  bool gateway_reachable() override;
  // Needs the probe to be owned by a shared_ptr.
  bool start_tick(std::function<void(const engine::ProbeTick&)> done) override;

  // One echo with this probe's identifier and wait; blocking.
  std::optional<float> echo_rtt(Ipv4 target, uint16_t seq);

  uint16_t ident() const { return ident_; }
  Ipv4 control_addr() const { return control_a_; }
  Ipv4 control_b_addr() const { return control_b_; }
  const std::string& dns_host() const { return dns_.host(); }
  GatewayCache gateway_cache() const;

 private:
  struct Ticks;
  void send_tick(std::function<void(const engine::ProbeTick&)> done);
  void send_echo(int kind, uint64_t tick_id, Ipv4 to, uint16_t seq);
  void drain();
  void heard_report(const EchoReceived& report);
  void watch();
  void arm_deadline();
  void on_deadline();
  void resolve(int kind, uint64_t tick_id, engine::EchoResult result, bool counted);
  void finish(uint64_t tick_id);
  void settle();
  void refresh_gateway_if_old();
  void ask_router_report();
  bool reported_near(std::chrono::steady_clock::time_point echo_sent,
                     std::chrono::steady_clock::time_point last_reply) const;

  runtime::Runtime& rt_;
  std::shared_ptr<Ticks> ticks_;
  const uint16_t ident_;
  const Ipv4 control_a_;
  const Ipv4 control_b_;
  const std::optional<Ipv4> forced_target_;  // ZR_TARGET, read once
  GatewayLookup lookup_;
  DnsHealth dns_;
  mutable std::mutex gateway_mu_;
  GatewayCache gateway_;
  std::atomic<bool> gateway_lookup_running_{false};
  std::atomic<bool> report_running_{false};
  // When the router last reported for itself (steady clock, ns); 0: never.
  std::atomic<int64_t> last_report_ns_{0};
  // Where this tick's latency echo went; control A shares it when equal.
  std::atomic<Ipv4> last_target_{0};
};

// Sequence numbers by probe kind, from the wall clock (epoch ms).
uint16_t latency_seq(uint64_t epoch_ms);
uint16_t kind_seq(uint16_t base, uint64_t epoch_ms);

}  // namespace zr::probe
