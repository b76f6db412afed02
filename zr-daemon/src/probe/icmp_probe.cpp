#include "probe/icmp_probe.h"

#include <unistd.h>

#include <asio/dispatch.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <future>

#include "probe/gateway.h"
#include "probe/latency_target.h"
#include "echo/targets.h"
#include "runtime/pool.h"
#include "runtime/runtime.h"
#include "util/clock.h"

namespace zr::probe {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A reply stamped further than this from its request was measured across a
// step of the wall clock (see stamped_round_trip).
constexpr std::chrono::seconds kStampLimit{1};

// One kind of echo on its own long-lived socket, watched by the io_context.
struct EchoWait {
  EchoSocket socket;
  std::unique_ptr<asio::posix::stream_descriptor> watch;  // borrows socket's descriptor
  // This phase's request.
  bool waiting = false;  // sent, not answered yet
  bool answered = false;
  int send_errno = 0;
  Ipv4 target = 0;
  uint16_t seq = 0;
  int64_t sent_wall = 0;
  SteadyClock::time_point sent_steady;
  uint32_t rtt_us = 0;

  EchoWait() = default;
  EchoWait(const EchoWait&) = delete;
  EchoWait& operator=(const EchoWait&) = delete;
  ~EchoWait() { forget_socket(); }

  void forget_socket() {
    if (watch) {
      asio::error_code ignored;
      watch->cancel(ignored);
      (void)watch->release();
      watch.reset();
    }
    socket = EchoSocket();
  }

  // Opens the socket when there is none (the first phase, or a refused
  // one earlier: permissions can change while we run).
  // Returns the errno of a socket that could not be opened, else 0.
  template <typename Executor>
  int ensure_socket(const Executor& ex) {
    if (socket.valid()) return 0;
    forget_socket();
    int error = 0;
    socket = EchoSocket::open(&error);
    if (!socket.valid()) return error;
    try {
      watch = std::make_unique<asio::posix::stream_descriptor>(ex, socket.fd());
    } catch (...) {
      socket = EchoSocket();
    }
    return 0;
  }

  template <typename Executor>
  void send(const Executor& ex, Ipv4 to, uint16_t s) {
    waiting = answered = false;
    send_errno = 0;
    target = to;
    seq = s;
    const int open_error = ensure_socket(ex);
    if (!socket.valid()) {
      // Refused by the kernel: reported like a refused send. Anything else
      // counts as no reply.
      if (icmp_refused(open_error)) send_errno = open_error;
      return;
    }
    sent_steady = SteadyClock::now();
    sent_wall = wall_ns();
    if (int e = socket.send(to, s); e != 0) {
      send_errno = e;
      return;
    }
    waiting = true;
  }

  // Reads what is waiting until this phase's reply turns up. Replies to
  // earlier phases (late ones) and foreign datagrams are passed over.
  void drain() {
    while (waiting) {
      auto got = socket.receive();
      if (!got) return;
      if (!got->echo_reply || got->id != socket.id() || got->seq != seq || got->from != target) continue;
      waiting = false;
      answered = true;
      rtt_us = rtt_micros(stamped_round_trip(sent_wall, got->stamp_ns, sent_steady, kStampLimit));
    }
  }
};

}  // namespace

struct IcmpProbe::Phase {
  explicit Phase(asio::io_context& io) : strand(asio::make_strand(io)), deadline(strand) {}

  asio::strand<asio::io_context::executor_type> strand;
  asio::steady_timer deadline;
  EchoWait latency, control_a, control_b;
  // The latency echo first; the controls once it is done.
  enum class Step { Latency, Controls } step = Step::Latency;
  bool a_is_latency = false;
  bool deadline_armed = false;
  // Handlers of an earlier phase see another number and do nothing.
  uint64_t generation = 0;
  engine::ProbeTick tick;
  std::function<void(const engine::ProbeTick&)> done;

  bool any_waiting() const { return latency.waiting || control_a.waiting || control_b.waiting; }
};

uint16_t latency_seq(uint64_t ms) { return static_cast<uint16_t>(ms % 65536); }
uint16_t kind_seq(uint16_t base, uint64_t ms) { return static_cast<uint16_t>(base + ms % 4096); }

IcmpProbe::IcmpProbe(runtime::Runtime& rt, std::optional<Ipv4> gateway, GatewayLookup lookup,
                     DnsHealth::Lookup dns_lookup)
    : rt_(rt),
      ident_(process_ident()),
      control_a_(control_a()),
      control_b_(control_b()),
      forced_target_(latency_target_override()),
      lookup_(lookup ? std::move(lookup) : GatewayLookup(discover_gateway)),
      dns_(rt, probe::dns_host(), std::move(dns_lookup)),
      gateway_{std::chrono::steady_clock::now(), gateway} {
  phase_ = std::make_shared<Phase>(rt.io());
  if (auto note = icmp_permission_note()) {
    std::string line = *note + "\n";
    (void)!::write(2, line.data(), line.size());
  }
}

std::optional<float> IcmpProbe::echo_rtt(Ipv4 target, uint16_t seq) {
  return icmp_echo_blocking(target, ident_, seq, kEchoTimeout);
}

engine::EchoResult IcmpProbe::latency_echo() {
  Ipv4 target = latency_target(forced_target_, control_a_);
  last_target_.store(target);
  EchoOutcome o = echo_exchange(target, ident_, latency_seq(util::epoch_ms()), kEchoTimeout);
  return {o.code, o.value};
}

bool IcmpProbe::dns_ok() { return dns_.tick_flag(); }
bool IcmpProbe::dns_checked() { return dns_.cache().checked_at.has_value(); }

engine::ControlsResult IcmpProbe::reachability(const engine::EchoResult& latency) {
  Ipv4 b_addr = control_b_;
  uint16_t b_seq = kind_seq(kSeqControlB, util::epoch_ms());
  // With the latency echo standing in for control A (the usual case) only B
  // sends, so it runs right here: handing it to another pool thread would
  // cost two thread wake-ups every tick and win no time.
  if (last_target_.load() == control_a_) {
    bool a_up = latency.outcome == model::EchoStatus::Reply;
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

bool IcmpProbe::start_phase(std::function<void(const engine::ProbeTick&)> done) {
  auto self = shared_from_this();
  asio::dispatch(phase_->strand, [self, done = std::move(done)]() mutable {
    Phase& p = *self->phase_;
    p.done = std::move(done);
    p.tick = engine::ProbeTick{};
    p.step = Phase::Step::Latency;
    const Ipv4 target = latency_target(self->forced_target_, self->control_a_);
    self->last_target_.store(target);
    p.a_is_latency = target == self->control_a_;
    p.latency.send(p.strand, target, latency_seq(util::epoch_ms()));
    self->await_step();
  });
  return true;
}

// On the phase's strand: the step's echoes are out. A near target has
// answered by now (read at once: no wait, no timer); otherwise wait for
// the replies on the io_context until the echo time-out.
void IcmpProbe::await_step() {
  Phase& p = *phase_;
  const uint64_t gen = ++p.generation;
  for (EchoWait* w : {&p.latency, &p.control_a, &p.control_b}) w->drain();
  if (!p.any_waiting()) {
    end_step();
    return;
  }
  p.deadline_armed = true;
  p.deadline.expires_after(kEchoTimeout);
  auto self = shared_from_this();
  p.deadline.async_wait([self, gen](const asio::error_code& ec) {
    if (ec || gen != self->phase_->generation) return;
    self->phase_->deadline_armed = false;
    self->end_step();
  });
  for (int i = 0; i < 3; ++i) watch_reply(i, gen);
}

// On the phase's strand: waits for the reply of echo `which` (0 latency,
// 1 control A, 2 control B) of the step `gen`, reading what arrives until
// it is there; the deadline ends the wait otherwise.
void IcmpProbe::watch_reply(int which, uint64_t gen) {
  Phase& p = *phase_;
  EchoWait* w = which == 0 ? &p.latency : which == 1 ? &p.control_a : &p.control_b;
  if (!w->waiting || !w->watch) return;
  auto self = shared_from_this();
  w->watch->async_wait(asio::posix::descriptor_base::wait_read, [self, which, gen, w](const asio::error_code& ec) {
    if (ec || gen != self->phase_->generation) return;
    w->drain();
    if (w->waiting) {
      self->watch_reply(which, gen);
    } else if (!self->phase_->any_waiting()) {
      self->end_step();
    }
  });
}

// On the phase's strand: what did not answer by now did not answer. After
// the latency echo come the DNS flag and both controls at the same time;
// after the controls, the tick is delivered (after the gateway step when
// no control answered).
void IcmpProbe::end_step() {
  Phase& p = *phase_;
  ++p.generation;
  if (p.deadline_armed) {
    p.deadline_armed = false;
    p.deadline.cancel();
  }
  for (EchoWait* w : {&p.latency, &p.control_a, &p.control_b}) {
    if (w->waiting && w->watch) {
      asio::error_code ignored;
      w->watch->cancel(ignored);
    }
    w->waiting = false;
  }
  engine::ProbeTick& t = p.tick;
  if (p.step == Phase::Step::Latency) {
    if (p.latency.answered) {
      t.echo = {model::EchoStatus::Reply, p.latency.rtt_us};
    } else if (p.latency.send_errno != 0) {
      t.echo = {model::EchoStatus::SendFailed, static_cast<uint32_t>(p.latency.send_errno)};
    } else {
      t.echo = {model::EchoStatus::NoReply, 0};
    }
    t.reach.dns_ok = dns_.tick_flag();
    t.reach.dns_checked = dns_.cache().checked_at.has_value();
    if (engine::icmp_refused(t.echo)) {
      // The controls and the gateway would be refused alike: this tick
      // measures nothing, and says so at once.
      t.reach.controls_total = 2;
      auto d = std::move(p.done);
      p.done = nullptr;
      if (d) d(t);
      return;
    }
    p.step = Phase::Step::Controls;
    const uint64_t now_ms = util::epoch_ms();
    p.control_a.answered = false;
    if (!p.a_is_latency) p.control_a.send(p.strand, control_a_, kind_seq(kSeqControlA, now_ms));
    p.control_b.send(p.strand, control_b_, kind_seq(kSeqControlB, now_ms));
    await_step();
    return;
  }

  const bool a_up = p.a_is_latency ? t.echo.outcome == model::EchoStatus::Reply : p.control_a.answered;
  const bool b_up = p.control_b.answered;
  t.reach.controls_up = static_cast<uint8_t>(int{a_up} + int{b_up});
  t.reach.controls_total = 2;
  auto deliver = [](Phase& ph) {
    auto d = std::move(ph.done);
    ph.done = nullptr;
    if (d) d(ph.tick);
  };
  if (t.reach.controls_up > 0) {
    t.reach.router_reachable = true;
    t.reach.internet_reachable = true;
    deliver(p);
    return;
  }
  t.reach.internet_reachable = false;
  // Route look-ups and an echo that waits: off the io_context.
  auto self = shared_from_this();
  asio::post(rt_.monitoring(), [self, deliver] {
    bool up = false;
    try {
      up = self->gateway_reachable();
    } catch (...) {
    }
    asio::post(self->phase_->strand, [self, up, deliver] {
      self->phase_->tick.reach.router_reachable = up;
      deliver(*self->phase_);
    });
  });
}

GatewayCache IcmpProbe::gateway_cache() const {
  std::lock_guard lock(gateway_mu_);
  return gateway_;
}

}  // namespace zr::probe
