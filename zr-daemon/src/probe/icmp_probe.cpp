#include "probe/icmp_probe.h"

#include <unistd.h>

#include <array>
#include <asio/dispatch.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <future>
#include <map>

#include "echo/echo_book.h"
#include "echo/targets.h"
#include "probe/gateway.h"
#include "probe/latency_target.h"
#include "probe/router_report.h"
#include "runtime/pool.h"
#include "runtime/runtime.h"
#include "util/clock.h"
#include "util/tick_path.h"

namespace zr::probe {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A reply stamped further than this from its request was measured across a
// step of the wall clock (see stamped_round_trip): no reply the book still
// accepts can honestly be older.
constexpr std::chrono::nanoseconds kStampLimit = engine::kEchoWait + std::chrono::seconds(1);

// How often the router is echoed while no echo was lost lately.
constexpr std::chrono::seconds kRouterEchoEvery{1};
// After any echo was lost, the router is echoed on every tick for this
// long: its loss then rests on as many echoes as the loss beyond it, over
// the ticks the verdict's windows span at the faster cadence of an
// unhealthy network.
constexpr std::chrono::seconds kRouterEchoAfterLoss{20};
// A router that ignores echo is asked to report (router_report.h) at most
// this often, once an echo has waited kReportAsk. Its report stands for
// the lost echoes of it sent for a while after it (a router's reports are
// rate-limited, and its no-route reports are drawn on by every echo beyond
// it, so they may come many seconds apart), and for those sent within an
// echo's wait before it; never for a router that answered an echo sent
// later, nor by a report older than its last answer (one dark for a
// moment and back does not ignore echo, and sends no report meanwhile).
// The reports about the other echoes, which pass the router, count too
// (heard_report()).
constexpr std::chrono::seconds kReportEvery{1};
constexpr std::chrono::milliseconds kReportAsk{300};
constexpr std::chrono::milliseconds kReportStandsAfter{10'000};
constexpr std::chrono::milliseconds kReportStandsBefore{2000};
constexpr std::chrono::milliseconds kReportWindow{1000};

enum Kind : int { kLatency = 0, kControlA = 1, kControlB = 2, kGateway = 3, kKinds = 4 };

// An echo's tag in the book: its tick and its kind.
uint64_t tag(uint64_t tick_id, int kind) { return tick_id * kKinds + static_cast<uint64_t>(kind); }

// The echoes' one long-lived socket, watched by the io_context.
struct Channel {
  EchoSocket socket;
  std::unique_ptr<asio::posix::stream_descriptor> watch;  // borrows socket's descriptor
  bool watching = false;
  EchoBook book;

  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() { forget_socket(); }

  void forget_socket() {
    if (watch) {
      asio::error_code ignored;
      watch->cancel(ignored);
      (void)watch->release();
      watch.reset();
    }
    watching = false;
    socket = EchoSocket();
  }

  // Opens the socket when there is none (the first tick, or a refused one
  // earlier: permissions can change while we run). Returns the errno of a
  // socket that could not be opened, else 0.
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
      return EBADF;
    }
    return 0;
  }
};

struct PendingTick {
  engine::ProbeTick tick;
  int outstanding = 0;   // echoes sent and not yet answered or expired
  bool sending = false;  // its echoes are still going out: not finished yet
  SteadyClock::time_point router_sent{};  // when its router echo went out
  std::function<void(const engine::ProbeTick&)> done;
};

}  // namespace

struct IcmpProbe::Ticks {
  explicit Ticks(asio::io_context& ctx) : io(ctx.get_executor()), deadline(io) {}

  // The runtime's io_context has one thread (runtime.h): what runs there
  // never runs at once with anything else of the probe's or the loop's.
  asio::io_context::executor_type io;
  asio::steady_timer deadline;
  bool deadline_armed = false;
  // Every kind on one socket: the replies of a tick that come together are
  // read in one wake-up. The kinds keep their sequence ranges on the wire;
  // the book keeps every number waiting unique.
  Channel channel;
  SteadyClock::time_point last_router_echo{};
  SteadyClock::time_point last_loss{};  // when an echo was last found lost
  SteadyClock::time_point last_report_asked{};
  SteadyClock::time_point last_router_reply{};
  // The ticks still waiting, by number (a few dozen at most).
  std::map<uint64_t, PendingTick> pending;
  uint64_t next_id = 1;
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
  ticks_ = std::make_shared<Ticks>(rt.io());
  if (auto note = icmp_permission_note()) {
    std::string line = *note + "\n";
    (void)!::write(2, line.data(), line.size());
  }
}

IcmpProbe::~IcmpProbe() = default;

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
  // cost two thread wake-ups and win no time.
  if (last_target_.load() == control_a_) {
    bool a_up = latency.outcome == model::EchoStatus::Reply;
    bool b_up = echo_rtt(b_addr, b_seq).has_value();
    return {static_cast<uint8_t>(int{a_up} + int{b_up}), 2};
  }
  // Otherwise B goes to the pool while A runs here, so both take one wait
  // at most together.
  auto b = std::make_shared<std::promise<bool>>();
  auto b_done = b->get_future();
  asio::post(rt_.monitoring(),
             [this, b, b_addr, b_seq] { b->set_value(echo_rtt(b_addr, b_seq).has_value()); });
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

ZR_TICK_PATH bool IcmpProbe::start_tick(std::function<void(const engine::ProbeTick&)> done) {
  auto self = shared_from_this();
  asio::dispatch(ticks_->io,
                 [self, done = std::move(done)]() mutable { self->send_tick(std::move(done)); });
  return true;
}

// On the io thread: every echo of the tick goes out now.
ZR_TICK_PATH void IcmpProbe::send_tick(std::function<void(const engine::ProbeTick&)> done) {
  Ticks& T = *ticks_;
  const uint64_t id = T.next_id++;
  PendingTick& p = T.pending[id];
  p.done = std::move(done);
  p.sending = true;
  engine::ProbeTick& t = p.tick;
  const uint64_t ms = util::epoch_ms();
  t.sent_ms = ms;
  const Ipv4 target = latency_target(forced_target_, control_a_);
  last_target_.store(target);
  t.controls.a_is_latency = target == control_a_;
  const DnsFlag dns = dns_.tick_state();
  t.reach.dns_ok = dns.ok;
  t.reach.dns_slow = dns.slow;
  t.reach.dns_checked = dns.checked;
  t.reach.controls_total = 2;

  send_echo(kLatency, id, target, latency_seq(ms));
  // A refused latency echo: the controls and the gateway would be refused
  // alike, and the tick measures nothing.
  if (!engine::icmp_refused(t.echo)) {
    if (!t.controls.a_is_latency) send_echo(kControlA, id, control_a_, kind_seq(kSeqControlA, ms));
    send_echo(kControlB, id, control_b_, kind_seq(kSeqControlB, ms));
    // The router once a second while all is well, and on every tick while
    // echoes were lately lost or an earlier tick still waits for a reply
    // (its loss is set beside the loss beyond it, over the same ticks: a
    // loss is known only once its wait has ended, too late for the ticks
    // sent meanwhile); a tick whose controls fail asks it again when they
    // have failed (finish()).
    std::optional<Ipv4> gw;
    {
      std::lock_guard lock(gateway_mu_);
      gw = gateway_.gateway;
    }
    const auto now = SteadyClock::now();
    bool earlier_waiting = false;
    bool router_slow = false;  // an earlier echo of it still unanswered
    for (const auto& [other, q] : T.pending) {
      if (other == id || q.outstanding == 0) continue;
      earlier_waiting = true;
      router_slow |= q.router_sent != SteadyClock::time_point{} &&
                     q.tick.router.state == engine::RouterEcho::State::NotEchoed &&
                     now - q.router_sent >= kReportAsk;
    }
    // A router slow to answer its echo may ignore echo: ask it for a report
    // now, so that the report stands beside its echoes sent meanwhile.
    if (router_slow) ask_router_report();
    if (!gw) {
      t.router.state = engine::RouterEcho::State::NoneKnown;
    } else if (now - T.last_router_echo >= kRouterEchoEvery ||
               (T.last_loss != SteadyClock::time_point{} &&
                now - T.last_loss < kRouterEchoAfterLoss) ||
               earlier_waiting) {
      T.last_router_echo = now;
      t.router.address = *gw;
      p.router_sent = now;
      send_echo(kGateway, id, *gw, kind_seq(kSeqGateway, ms));
    }
  }
  p.sending = false;
  if (p.outstanding == 0) {
    finish(id);
    return;
  }
  // A near target has answered by now: read it without waiting.
  drain();
  if (!T.channel.book.empty()) watch();
  arm_deadline();
}

// On the io thread: one echo out, or its result at once when it cannot go.
ZR_TICK_PATH void IcmpProbe::send_echo(int kind, uint64_t tick_id, Ipv4 to, uint16_t seq) {
  Ticks& T = *ticks_;
  Channel& c = T.channel;
  const int open_error = c.ensure_socket(T.io);
  if (!c.socket.valid()) {
    // Refused by the kernel: reported like a refused send. Anything else
    // counts as no reply.
    resolve(kind, tick_id,
            icmp_refused(open_error) ? engine::EchoResult{model::EchoStatus::SendFailed,
                                                          static_cast<uint32_t>(open_error)}
                                     : engine::EchoResult{model::EchoStatus::NoReply, 0},
            false);
    return;
  }
  ++T.pending[tick_id].outstanding;
  const auto sent = SteadyClock::now();
  const uint16_t used = c.book.add(tag(tick_id, kind), seq, to, wall_ns(), sent, engine::kEchoWait);
  if (int e = c.socket.send(to, used); e != 0) {
    c.book.cancel(used);
    resolve(kind, tick_id, {model::EchoStatus::SendFailed, static_cast<uint32_t>(e)}, true);
  }
}

// On the io thread: reads the datagrams waiting on the socket and settles the
// echoes they answer, until none waits any more (what is left in the
// socket then, a duplicate or a foreign datagram, is read with the next
// tick's replies: a read that finds nothing would be a system call per
// socket and tick for nothing). Foreign datagrams, duplicates and replies
// whose wait has ended are passed over.
ZR_TICK_PATH void IcmpProbe::drain() {
  Channel& c = ticks_->channel;
  while (!c.book.empty()) {
    auto got = c.socket.receive();
    if (!got) break;
    if (got->report) {
      heard_report(*got);
      continue;
    }
    if (!got->echo_reply || got->id != c.socket.id()) continue;
    auto e = c.book.match(got->seq, got->from);
    if (!e) continue;
    const auto rtt = stamped_round_trip(e->sent_wall_ns, got->stamp_ns, e->sent, kStampLimit);
    resolve(static_cast<int>(e->owner % kKinds), e->owner / kKinds, {model::EchoStatus::Reply, rtt_micros(rtt)},
            true);
  }
}

// On the io thread: a report about one of our echoes. One from the router
// shows it there and forwarding at this moment, whether or not it answers
// echo itself: with no route onward it reports the echoes beyond it (rate-
// limited, about one a second), which costs nothing more to hear.
void IcmpProbe::heard_report(const EchoReceived& report) {
  if (!is_route_report(report)) return;
  std::optional<Ipv4> gw;
  {
    std::lock_guard lock(gateway_mu_);
    gw = gateway_.gateway;
  }
  if (gw && report.from == *gw) last_report_ns_.store(SteadyClock::now().time_since_epoch().count());
}

// On the io thread: waits (once) for the socket to become readable while any
// echo still waits.
void IcmpProbe::watch() {
  Channel& c = ticks_->channel;
  if (c.watching || !c.watch) return;
  c.watching = true;
  auto self = shared_from_this();
  c.watch->async_wait(asio::posix::descriptor_base::wait_read, [self](const asio::error_code& ec) {
    Channel& ch = self->ticks_->channel;
    ch.watching = false;
    if (ec) return;
    self->drain();
    if (!ch.book.empty()) self->watch();
  });
}

// On the io thread: one timer for the earliest wait to end. Every echo waits
// alike, so a later send never ends earlier: an armed timer stays as it is
// (when it fires it finds what ended and arms for the rest), and a tick
// whose replies are all in costs no timer at all.
void IcmpProbe::arm_deadline() {
  Ticks& T = *ticks_;
  if (T.deadline_armed) return;
  const std::optional<SteadyClock::time_point> earliest = T.channel.book.next_deadline();
  if (!earliest) return;
  T.deadline_armed = true;
  T.deadline.expires_at(*earliest);
  auto self = shared_from_this();
  T.deadline.async_wait([self](const asio::error_code& ec) {
    self->ticks_->deadline_armed = false;
    if (!ec) self->on_deadline();
  });
}

void IcmpProbe::on_deadline() {
  Ticks& T = *ticks_;
  // A reply that came with the deadline still counts.
  drain();
  for (const EchoBook::Entry& e : T.channel.book.expire(SteadyClock::now())) {
    resolve(static_cast<int>(e.owner % kKinds), e.owner / kKinds, {model::EchoStatus::NoReply, 0}, true);
  }
  if (!T.channel.book.empty()) watch();
  arm_deadline();
}

// On the io thread: one echo of a tick has its result (`counted`: it was
// waiting, so the tick has one echo fewer outstanding).
ZR_TICK_PATH void IcmpProbe::resolve(int kind, uint64_t tick_id, engine::EchoResult result,
                                     bool counted) {
  Ticks& T = *ticks_;
  auto it = T.pending.find(tick_id);
  if (it == T.pending.end()) return;
  PendingTick& p = it->second;
  engine::ProbeTick& t = p.tick;
  if (result.outcome != model::EchoStatus::Reply) T.last_loss = SteadyClock::now();
  switch (kind) {
    case kLatency:
      t.echo = result;
      break;
    case kControlA:
      t.controls.a = result;
      break;
    case kControlB:
      t.controls.b = result;
      break;
    case kGateway:
      if (result.outcome == model::EchoStatus::Reply) {
        t.router.state = engine::RouterEcho::State::Reply;
        t.router.rtt_us = result.value;
        T.last_router_reply = SteadyClock::now();
      } else {
        t.router.state = engine::RouterEcho::State::Lost;
      }
      break;
    default:
      break;
  }
  if (counted && --p.outstanding == 0 && !p.sending) finish(tick_id);
}

// On the io thread: every echo of the tick has its result, and it is handed
// over here, often in the middle of a drain or before start_tick has
// returned: its entry is gone before `done` runs, and `done` must not call
// back into the probe (engine/probe.h). A post would cost the io_context a
// round (a system call) on every tick.
ZR_TICK_PATH void IcmpProbe::finish(uint64_t tick_id) {
  Ticks& T = *ticks_;
  auto it = T.pending.find(tick_id);
  if (it == T.pending.end()) return;
  engine::ProbeTick& t = it->second.tick;
  if (t.controls.a_is_latency) t.controls.a = t.echo;
  if (!engine::icmp_refused(t.echo)) {
    const bool a_up = t.controls.a.outcome == model::EchoStatus::Reply;
    const bool b_up = t.controls.b.outcome == model::EchoStatus::Reply;
    t.reach.controls_up = static_cast<uint8_t>(int{a_up} + int{b_up});
    t.reach.controls_total = 2;
    t.reach.internet_reachable = t.reach.controls_up > 0;
    if (!t.reach.internet_reachable && t.router.state == engine::RouterEcho::State::NotEchoed) {
      // The controls failed and this tick has no echo of the router yet:
      // ask it now, as the verdict has always done, and finish once it
      // answers or its wait ends.
      refresh_gateway_if_old();
      std::optional<Ipv4> gw;
      {
        std::lock_guard lock(gateway_mu_);
        gw = gateway_.gateway;
      }
      if (!gw) {
        t.router.state = engine::RouterEcho::State::NoneKnown;
      } else {
        t.router.address = *gw;
        ask_router_report();
        PendingTick& p = it->second;
        p.sending = true;
        p.router_sent = SteadyClock::now();
        send_echo(kGateway, tick_id, *gw, kind_seq(kSeqGateway, util::epoch_ms()));
        p.sending = false;
        if (p.outstanding > 0) {
          // Its reply may be there already (a router answers at once):
          // read it once this call has returned.
          asio::post(T.io, [self = shared_from_this()] { self->settle(); });
          return;
        }
      }
    }
    if (!t.reach.internet_reachable && t.router.address != 0) {
      // The router may ignore echo: whether it answered for itself lately
      // decides a lost echo of it, and the next ticks need a fresh report
      // (the echo may have been sent with the tick, before any was asked).
      if (t.router.state == engine::RouterEcho::State::Lost &&
          reported_near(it->second.router_sent, T.last_router_reply)) {
        t.router.state = engine::RouterEcho::State::Reported;
      }
      ask_router_report();
    }
    // As the verdict has always read it: the router counts as reachable
    // whenever the internet is; only without the internet is its own
    // answer consulted.
    t.reach.router_reachable = t.reach.internet_reachable ||
                               t.router.state == engine::RouterEcho::State::Reply ||
                               t.router.state == engine::RouterEcho::State::Reported;
    if (!t.reach.internet_reachable) refresh_gateway_if_old();
  }
  PendingTick p = std::move(it->second);
  T.pending.erase(it);
  if (p.done) p.done(p.tick);
}

// On the io thread: reads what came, then waits for the rest.
void IcmpProbe::settle() {
  drain();
  if (!ticks_->channel.book.empty()) watch();
  arm_deadline();
}

bool IcmpProbe::reported_near(SteadyClock::time_point echo_sent,
                              SteadyClock::time_point last_reply) const {
  const int64_t reported = last_report_ns_.load();
  if (reported == 0) return false;
  const SteadyClock::time_point at{SteadyClock::duration(reported)};
  // A router that answered an echo sent later ignores none: this one was
  // lost. One dark since its last answer sends no report either: only a
  // report heard after its last answer shows it there while silent.
  if (last_reply != SteadyClock::time_point{} && (last_reply >= echo_sent || at <= last_reply))
    return false;
  return at >= echo_sent - kReportStandsAfter && at <= echo_sent + kReportStandsBefore;
}

// On the io thread, when the router is slow to answer its echo or a tick's
// controls all failed: asks the router for a report of its own
// (router_report.h), off the io_context and one at a time; a report that
// comes marks its lost echoes sent about then Reported, on the ticks
// without internet.
void IcmpProbe::ask_router_report() {
  Ticks& T = *ticks_;
  const auto now = SteadyClock::now();
  if (now - T.last_report_asked < kReportEvery || report_running_.exchange(true)) return;
  T.last_report_asked = now;
  auto self = shared_from_this();
  asio::post(rt_.monitoring(), [self] {
    bool reported = false;
    try {
      reported = first_hop_reports(self->control_a_, kReportWindow);
    } catch (...) {
      reported = false;
    }
    if (reported) self->last_report_ns_.store(SteadyClock::now().time_since_epoch().count());
    self->report_running_ = false;
  });
}

// Off the io_context (route look-ups run child processes or read tables),
// one at a time; the ticks after it echo the gateway it found.
void IcmpProbe::refresh_gateway_if_old() {
  {
    std::lock_guard lock(gateway_mu_);
    if (std::chrono::steady_clock::now() - gateway_.found_at < kGatewayMaxAge) return;
  }
  if (gateway_lookup_running_.exchange(true)) return;
  auto self = shared_from_this();
  asio::post(rt_.monitoring(), [self] {
    std::optional<Ipv4> found;
    try {
      found = self->lookup_();
    } catch (...) {
      found.reset();
    }
    {
      std::lock_guard lock(self->gateway_mu_);
      self->gateway_ = {std::chrono::steady_clock::now(), found};
    }
    self->gateway_lookup_running_ = false;
  });
}

GatewayCache IcmpProbe::gateway_cache() const {
  std::lock_guard lock(gateway_mu_);
  return gateway_;
}

}  // namespace zr::probe
