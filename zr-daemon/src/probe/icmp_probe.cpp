#include "probe/icmp_probe.h"

#include <unistd.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <future>

#include "probe/gateway.h"
#include "probe/latency_target.h"
#include "echo/targets.h"
#include "runtime/runtime.h"
#include "util/clock.h"

namespace probe {

uint16_t latency_seq(uint64_t ms) { return static_cast<uint16_t>(ms % 65536); }
uint16_t kind_seq(uint16_t base, uint64_t ms) { return static_cast<uint16_t>(base + ms % 4096); }

IcmpProbe::IcmpProbe(runtime::Runtime& rt, std::optional<Ipv4> gateway, GatewayLookup lookup,
                     DnsHealth::Lookup dns_lookup)
    : rt_(rt),
      ident_(process_ident()),
      control_a_(control_a()),
      control_b_(control_b()),
      lookup_(lookup ? std::move(lookup) : GatewayLookup(discover_gateway)),
      dns_(rt, probe::dns_host(), std::move(dns_lookup)),
      gateway_{std::chrono::steady_clock::now(), gateway} {
  if (auto note = icmp_permission_note()) {
    std::string line = *note + "\n";
    (void)!::write(2, line.data(), line.size());
  }
}

std::optional<float> IcmpProbe::echo_rtt(Ipv4 target, uint16_t seq) {
  return icmp_echo_blocking(target, ident_, seq, kEchoTimeout);
}

engine::EchoResult IcmpProbe::latency_echo() {
  Ipv4 target = latency_target();
  last_target_.store(target);
  EchoOutcome o = echo_exchange(target, ident_, latency_seq(util::epoch_ms()), kEchoTimeout);
  return {o.code, o.value};
}

bool IcmpProbe::dns_ok() { return dns_.tick_flag(); }

engine::ControlsResult IcmpProbe::reachability(const engine::EchoResult& latency) {
  Ipv4 b_addr = control_b_;
  uint16_t b_seq = kind_seq(kSeqControlB, util::epoch_ms());
  // With the latency echo standing in for control A (the usual case) only B
  // sends, so it runs right here: handing it to another pool thread would
  // cost two thread wake-ups every tick and win no time.
  if (last_target_.load() == control_a_) {
    bool a_up = latency.outcome == 0;
    bool b_up = echo_rtt(b_addr, b_seq).has_value();
    return {static_cast<uint8_t>(int{a_up} + int{b_up}), 2};
  }
  // Otherwise B goes to the pool while A runs here, so both take one
  // time-out at most together.
  auto b = std::make_shared<std::promise<bool>>();
  auto b_done = b->get_future();
  asio::post(rt_.monitoring(), [this, b, b_addr, b_seq] {
    b->set_value(echo_rtt(b_addr, b_seq).has_value());
  });
  bool a_up = echo_rtt(control_a_, kind_seq(kSeqControlA, util::epoch_ms())).has_value();
  bool b_up = b_done.get();
  return {static_cast<uint8_t>(int{a_up} + int{b_up}), 2};
}

bool IcmpProbe::gateway_reachable() {
  std::optional<Ipv4> gw;
  bool refresh;
  {
    std::lock_guard lock(gateway_mu_);
    auto age = std::chrono::steady_clock::now() - gateway_.found_at;
    refresh = age >= kGatewayMaxAge;
    gw = gateway_.gateway;
  }
  if (refresh) {
    std::optional<Ipv4> found;
    try {
      found = lookup_();
    } catch (...) {
      found.reset();
    }
    std::lock_guard lock(gateway_mu_);
    gateway_ = {std::chrono::steady_clock::now(), found};
    gw = found;
  }
  if (!gw) return false;
  return echo_rtt(*gw, kind_seq(kSeqGateway, util::epoch_ms())).has_value();
}

GatewayCache IcmpProbe::gateway_cache() const {
  std::lock_guard lock(gateway_mu_);
  return gateway_;
}

}  // namespace probe
