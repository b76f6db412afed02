#include "engine/engine.h"

#include <charconv>
#include <cmath>
#include <variant>

#include "engine/status_compare.h"
#include "netmon/health.h"
#include "netmon/window_metrics.h"
#include "util/debug_quote.h"
#include "util/log_line.h"
#include "util/tick_path.h"

namespace zr::engine {

namespace v1 = korvanelle::v1;
using std::chrono::steady_clock;

namespace {

// No NaN or infinity may reach a status, an event or a stored row: a NaN in
// a NOT NULL column would cost a whole batch, and readers would show it.
float finite(float v) { return std::isfinite(v) ? v : 0.0f; }

std::optional<float> finite(std::optional<float> v) {
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

void sanitize(std::optional<v1::NetworkContext>& n) {
  if (n && n->has_tx_rate_mbps() && !std::isfinite(n->tx_rate_mbps())) n->clear_tx_rate_mbps();
}

zr::incident::Incident sanitized(zr::incident::Incident inc) {
  inc.peak.latency_ms = finite(inc.peak.latency_ms);
  inc.peak.jitter_ms = finite(inc.peak.jitter_ms);
  inc.peak.loss_pct = finite(inc.peak.loss_pct);
  inc.confidence = finite(inc.confidence);
  return inc;
}

// The shortest decimal that reads back as the same float, never in
// exponent form: 2.0 prints as 2, 0.5 as 0.5, 1e20 as 1 and twenty zeros.
std::string shortest(float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, r.ptr);  // "-1.2345e+02", "2e+00", "inf"
  const size_t e = s.find('e');
  if (e == std::string::npos) return s;
  const bool negative = s[0] == '-';
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i) {
    if (s[i] != '.') digits += s[i];
  }
  const long point = std::stol(s.substr(e + 1)) + 1;  // digits before the decimal point
  const long n = static_cast<long>(digits.size());
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (point >= n) {
    out = digits + std::string(static_cast<size_t>(point - n), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return negative ? "-" + out : out;
}

void fill_metrics(v1::Metrics* m, std::optional<float> latency, float jitter, float loss) {
  if (auto l = finite(latency)) {
    m->set_latency_ms(*l);
  } else {
    m->clear_latency_ms();
  }
  m->set_jitter_ms(finite(jitter));
  m->set_loss_pct(finite(loss));
}

v1::Event netmon_event(const zr::netmon::NetworkEvent& e) {
  v1::Event ev;
  auto* n = ev.mutable_netmon_event();
  n->set_kind(static_cast<v1::NetmonEvent::Kind>(e.index() + 1));
  std::visit(
      [n](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        n->set_at_ms(x.at_ms);
        if constexpr (std::is_same_v<T, zr::netmon::TimeoutRun> || std::is_same_v<T, zr::netmon::LossBurst>) {
          n->set_count(x.count);
          n->set_span_ms(x.span_ms);
        } else if constexpr (std::is_same_v<T, zr::netmon::LatencySpike>) {
          n->set_rtt_ms(finite(x.rtt_ms));
          n->set_baseline_ms(finite(x.baseline_ms));
        } else if constexpr (std::is_same_v<T, zr::netmon::Recovered>) {
          n->set_downtime_ms(x.downtime_ms);
        }
      },
      e);
  return ev;
}

v1::Event incident_event(const zr::incident::Incident& inc) {
  v1::Event ev;
  switch (inc.incident_class) {
    case zr::model::IncidentKind::IspOrUpstream:
      ev.mutable_internet_disconnected()->set_last_reachable_ts(inc.start_ts);
      break;
    case zr::model::IncidentKind::Dns:
      ev.mutable_dns_failure()->set_resolver("system");
      break;
    case zr::model::IncidentKind::Gateway:
      ev.mutable_gateway_failure()->set_gateway_ip("unknown");
      break;
    default: {
      auto* p = ev.mutable_packet_loss();
      p->set_loss_pct(finite(inc.peak.loss_pct));
      // Fixed by the protocol, whatever the configured loss threshold.
      p->set_threshold_pct(2.0f);
    }
  }
  return ev;
}

}  // namespace

Engine::Engine(EngineDeps deps, Thresholds thresholds)
    : probe_(std::move(deps.probe)),
      tasks_(std::move(deps.tasks)),
      clock_(deps.clock ? std::move(deps.clock) : system_clock()),
      log_(deps.log ? std::move(deps.log) : Logger(zr::util::log_line)),
      thresholds_(thresholds),
      server_results_(std::make_shared<ServerResults>()),
      store_queue_(std::make_shared<StoreQueue>()),
      events_(EventLog::create()),
      status_watch_(std::make_shared<StatusWatch>()) {
  writer_ = std::make_unique<StoreWriter>(store_queue_, std::move(deps.store), batches_in_flight_, log_);
  started_at_ = clock_->monotonic();
  last_flush_ = started_at_;
  {
    std::lock_guard lk(mu_);
    fill_status_locked(published_);
    status_watch_->publish_shared(std::make_shared<const v1::Status>(published_));
  }
  // Not under mu_: a build takes the watch's source lock first, then mu_.
  status_watch_->set_source([this] {
    std::lock_guard lock(mu_);
    return latest_status_locked();
  });
}

Engine::~Engine() {
  // Readers of the watch that outlive the engine keep the last status.
  {
    std::lock_guard lk(mu_);
    (void)latest_status_locked();
  }
  status_watch_->set_source(nullptr);
  {
    std::lock_guard lk(mu_);
    if (server_task_) server_task_->abort();
    server_task_.reset();
  }
  events_->close();
  status_watch_->close();
  writer_.reset();  // closes the queue and drains it
}

void Engine::restore_open_incident(zr::incident::Incident inc, std::optional<v1::NetworkContext> network) {
  std::lock_guard lk(mu_);
  inc = sanitized(std::move(inc));
  live_.verdict_text = inc.verdict;
  live_.culprit = inc.culprit;
  live_.latency_ms = inc.peak.latency_ms;
  live_.jitter_ms = inc.peak.jitter_ms;
  live_.loss_pct = inc.peak.loss_pct;
  live_.uptime_ms = 0;
  live_.confidence = inc.confidence;
  live_.incident_active = true;
  live_.severity = zr::model::Severity::Incident;
  detector_.restore(std::move(inc));
  sanitize(network);
  incident_network_ = std::move(network);
  fill_status_locked(published_);
  published_network_ = network_;
  status_watch_->publish_shared(std::make_shared<const v1::Status>(published_));
}

void Engine::pause() {
  std::lock_guard lk(mu_);
  paused_ = true;
  respawn_server_task();
  if (!pending_samples_.empty()) {
    last_flush_ = clock_->monotonic();
    send_pending_batch();
  }
  log_("[zr-daemon] monitoring paused");
  publish_status_locked();
}

void Engine::resume() {
  std::lock_guard lk(mu_);
  paused_ = false;
  respawn_server_task();
  log_("[zr-daemon] monitoring resumed");
  publish_status_locked();
}

void Engine::set_thresholds(const v1::MonitoringConfig* monitoring) {
  std::lock_guard lk(mu_);
  Thresholds t;
  auto take = [](float v, float& into) {
    if (std::isfinite(v) && v > 0.0f) into = v;
  };
  if (monitoring) {
    take(monitoring->loss_threshold_pct(), t.loss_pct);
    take(monitoring->latency_threshold_ms(), t.latency_ms);
    take(monitoring->jitter_threshold_ms(), t.jitter_ms);
  }
  thresholds_ = t;
  log_("[zr-daemon] thresholds updated: loss=" + shortest(t.loss_pct) + "% latency=" + shortest(t.latency_ms) +
       "ms jitter=" + shortest(t.jitter_ms) + "ms");
}

void Engine::set_network_context(std::optional<v1::NetworkContext> network) {
  std::lock_guard lk(mu_);
  sanitize(network);
  if (network && (!network_ || network_->kind() != network->kind() || network_->name() != network->name() ||
                  network_->vpn() != network->vpn())) {
    log_("[zr-daemon] network: " + util::debug_quote(network->name()) + " (kind=" + std::to_string(network->kind()) +
         " vpn=" + (network->vpn() ? "true" : "false") + ")");
  }
  network_ = network ? std::make_shared<const v1::NetworkContext>(std::move(*network)) : nullptr;
}

void Engine::set_server_target(std::optional<ServerTarget> target) {
  std::lock_guard lk(mu_);
  if (server_pinned_) return;
  if (target) {
    log_("[zr-daemon] game target: " + util::debug_quote(target->label) + " @ " + target->address.to_string() + ":" +
         std::to_string(target->port));
  } else {
    log_("[zr-daemon] game target cleared");
  }
  server_.set_target(std::move(target));
  respawn_server_task();
}

void Engine::set_custom_target(std::optional<ServerTarget> target) {
  std::lock_guard lk(mu_);
  if (target) {
    log_("[zr-daemon] custom target pinned: " + util::debug_quote(target->label) + " @ " + target->address.to_string() + ":" +
         std::to_string(target->port));
  } else {
    log_("[zr-daemon] custom target cleared \u2014 auto detection resumes");
  }
  server_pinned_ = target.has_value();
  server_.set_target(std::move(target));
  respawn_server_task();
}

void Engine::respawn_server_task() {
  if (server_task_) {
    server_task_->abort();
    server_task_.reset();
  }
  // Whatever the old task still writes goes to a list nobody reads.
  server_results_ = std::make_shared<ServerResults>();
  if (!paused_ && server_.target() && tasks_) {
    server_task_ = tasks_->start_server_probe(*server_.target(), server_results_);
  }
}

void Engine::send_pending_batch() {
  StoreWrite::Samples batch;
  batch.samples.assign(std::make_move_iterator(pending_samples_.begin()),
                       std::make_move_iterator(pending_samples_.end()));
  pending_samples_.clear();
  batches_in_flight_.fetch_add(1, std::memory_order_acq_rel);
  if (!store_queue_->push(StoreWrite{std::move(batch)})) {
    // The writer is gone and will never count this batch down; left raised,
    // it would block every later batch once 60 such failures added up.
    batches_in_flight_.fetch_sub(1, std::memory_order_acq_rel);
  }
}

void Engine::queue_incident(const zr::incident::Incident& inc, std::optional<v1::NetworkContext> network) {
  store_queue_->push(StoreWrite{StoreWrite::Incident{sanitized(inc), std::move(network)}});
}

// One tick, in the order its parts depend on each other: reachability
// first (a lasting change restarts the measurements), then the netmon
// pipeline and the latency window, the judgement, the live view, the store
// batch, the broadcasts, and last what the incident detector decided.
void Engine::ingest(zr::model::EchoStatus outcome, uint32_t rtt_us, const Reachability& reach) {
  ProbeTick tick;
  tick.echo = {outcome, rtt_us};
  tick.controls.a = tick.echo;
  tick.reach = reach;
  ingest(tick);
}

ZR_TICK_PATH void Engine::ingest(const ProbeTick& tick) {
  std::lock_guard lk(mu_);
  if (paused_) return;

  const zr::model::EchoStatus outcome = tick.echo.outcome;
  const uint32_t rtt_us = tick.echo.value;
  // Filed under the send time: a tick answered late (or lost, known only
  // once its wait ended) still belongs where its echoes went out.
  const uint64_t now = tick.sent_ms != 0 ? tick.sent_ms : clock_->epoch_ms();
  if (icmp_refused(tick.echo)) {
    controls_.clear();
    router_.clear();
    spans_.clear();
    note_blocked(rtt_us);
    return;
  }
  controls_.push(tick.controls);
  router_.push(tick.router, outcome);
  const Reachability reach = spans_.judge(tick, now);
  if (blocked_) {
    blocked_ = false;
    log_("[zr-daemon] ICMP echo permitted again: measuring");
  }
  note_reachability(reach);
  ++ticks_;
  observe_netmon(outcome, rtt_us, now);
  const TickFigures figures = measure(outcome, rtt_us, now);
  const Classified& c = judge(reach, figures);
  auto decided = detector_.observe(c.assessment, c.latency_ms, c.jitter_ms, c.loss_pct, now);
  update_live_view(c.assessment, figures, decided, now);
  queue_sample(now, figures);
  broadcast_tick(now, figures);
  publish_status_locked();
  follow_incident(decided, c.assessment);
  follow_trace(decided, c.assessment, now);
}

// Whatever was measured before the refusal says nothing about the network
// once it ends, so the windows start afresh. The open incident, if any, is
// neither fed nor closed: nothing is known either way. The start-up line of
// the probe already names a refusal present from the start; only one that
// comes later gets its own line.
void Engine::note_blocked(uint32_t error) {
  if (!blocked_) {
    blocked_ = true;
    if (ticks_ > 0) {
      log_(std::string("[zr-daemon] ICMP echo refused (") + (error == EPERM ? "EPERM" : "EACCES") +
           "): not measuring until it is permitted");
    }
    latency_.clear();
    pipeline_.reset();
    snapshot_.reset();
    shown_.clear();
    last_internet_ = 2;
  }
  const steady_clock::time_point mono = clock_->monotonic();
  live_.verdict_text = "Can't measure \u2014 ICMP is not permitted";
  live_.culprit = zr::model::CulpritCode::Inconclusive;
  live_.latency_ms.reset();
  live_.jitter_ms = 0.0f;
  live_.loss_pct = 0.0f;
  live_.uptime_ms =
      mono > started_at_
          ? static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(mono - started_at_).count())
          : 0;
  live_.confidence = 0.0f;
  live_.incident_active = detector_.is_open();
  live_.severity = zr::model::Severity::Healthy;
  controls_up_ = 0;
  controls_total_ = 0;
  publish_status_locked(mono - last_status_event_at_ >= kBlockedStatusEvery);
}

// The internet judged gone (over a span, see ReachSpan) or back starts the
// pipeline's measurements afresh; the latency window shows the outage alone
// while it lasts and takes back what came before it afterwards (see
// LatencyHistory). A lone tick without the controls is loss, and changes
// nothing here.
void Engine::note_reachability(const Reachability& reach) {
  controls_up_ = reach.controls_up;
  controls_total_ = reach.controls_total;
  const uint8_t internet = reach.internet_reachable ? 1 : 0;
  if (last_internet_ == 2 || last_internet_ == internet) {
    last_internet_ = internet;
    return;
  }
  if (internet) {
    latency_.internet_back();
  } else {
    // This tick's result is not pushed yet: the outage's earlier ones are.
    latency_.internet_lost(spans_.silent_ticks() - 1);
  }
  pipeline_.reset();
  last_internet_ = internet;
}

// The pipeline's events go out at once; its snapshot is what the status
// shows until the next tick.
ZR_TICK_PATH void Engine::observe_netmon(zr::model::EchoStatus outcome, uint32_t rtt_us,
                                         uint64_t now) {
  const auto events = pipeline_.observe(outcome, rtt_us, ticks_, now);
  const auto w = pipeline_.window(now);
  const uint8_t health = zr::netmon::health_score(w, pipeline_.loss_ewma(), pipeline_.baseline_ms());
  bool link_down = false;
  for (const auto& e : events) link_down |= std::holds_alternative<zr::netmon::LinkDown>(e);
  const auto state = pipeline_.update_state(link_down, w.loss_run);
  snapshot_ = zr::netmon::NetmonSnapshot{pipeline_.loss_ewma(), w.loss_run, state, health};
  for (const auto& e : events) broadcast(netmon_event(e));
}

Engine::TickFigures Engine::measure(zr::model::EchoStatus outcome, uint32_t rtt_us, uint64_t now) {
  std::optional<float> rtt_ms;
  if (outcome == zr::model::EchoStatus::Reply) rtt_ms = static_cast<float>(rtt_us) / 1000.0f;
  latency_.push({rtt_ms, now});
  TickFigures f;
  f.mono = clock_->monotonic();
  f.uptime_ms =
      f.mono > started_at_
          ? static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(f.mono - started_at_).count())
          : 0;
  const zr::metrics::WindowFigures w = latency_.window().figures();
  f.window_latency = w.latency_ms;
  f.latency = f.window_latency.value_or(0.0f);
  f.jitter = w.jitter_ms;
  f.loss = w.loss_pct;
  return f;
}

ZR_TICK_PATH const Classified& Engine::judge(const Reachability& reach, const TickFigures& f) {
  server_.take_in(server_results_->take(), thresholds_);
  ClassifyInput in;
  in.reach = reach;
  in.controls = controls_.figures();
  in.router = router_.figures();
  in.latency_ms = f.latency;
  in.jitter_ms = f.jitter;
  in.loss_pct = f.loss;
  in.thresholds = thresholds_;
  in.network = network_.get();
  in.server = &server_;
  in.server_pinned = server_pinned_;
  classify(in, judged_);
  return judged_;
}

void Engine::update_live_view(const zr::model::Assessment& tick, const TickFigures& f,
                              const zr::incident::IncidentOutcome& decided, uint64_t now) {
  const auto& open = detector_.open_incident();
  const zr::model::Assessment& a =
      shown_.settle(tick, now, open ? &*open : nullptr,
                    decided.kind == zr::incident::IncidentOutcome::Kind::Closed);
  live_.verdict_text = a.verdict;
  live_.culprit = a.culprit;
  live_.latency_ms = f.window_latency;
  live_.jitter_ms = f.jitter;
  live_.loss_pct = f.loss;
  live_.uptime_ms = f.uptime_ms;
  live_.confidence = a.confidence;
  live_.incident_active = detector_.is_open();
  live_.severity = a.severity;
}

// Samples go to the store in batches (more often while the store refuses
// writes); while too many batches are still in flight they wait here (the
// oldest dropped beyond the cap).
ZR_TICK_PATH void Engine::queue_sample(uint64_t now, const TickFigures& f) {
  pending_samples_.push_back(Sample{{now, finite(f.latency), finite(f.jitter), finite(f.loss)}, network_});
  while (pending_samples_.size() > kMaxPendingSamples) pending_samples_.pop_front();
  const std::chrono::seconds every =
      writer_ && writer_->has_problem() ? kSampleRetryEvery : kSampleBatchEvery;
  if (f.mono - last_flush_ >= every && batches_in_flight_.load(std::memory_order_acquire) < kMaxBatchesInFlight) {
    last_flush_ = f.mono;
    send_pending_batch();
  }
}

// Built only when a subscriber or a backlog request reads it.
void Engine::broadcast_tick(uint64_t now, const TickFigures& f) {
  EventLog::Tick tick;
  tick.seq = ++seq_;
  tick.ts = clock_->epoch_ms();
  tick.measured_ts = now;
  tick.latency_ms = finite(f.latency);
  tick.jitter_ms = finite(f.jitter);
  tick.loss_pct = finite(f.loss);
  events_->append_tick(tick);
}

void Engine::follow_incident(const zr::incident::IncidentOutcome& decided, const zr::model::Assessment& a) {
  using Kind = zr::incident::IncidentOutcome::Kind;
  switch (decided.kind) {
    case Kind::Opened:
      incident_network_ = network_ ? std::optional(*network_) : std::nullopt;
      // The row goes into the queue before follow_trace gives the incident
      // its trace, whose hop text must find the row in place.
      queue_incident(decided.incident, incident_network_);
      broadcast(incident_event(decided.incident));
      break;
    case Kind::Updated:
      queue_incident(decided.incident, incident_network_);
      broadcast(incident_event(decided.incident));
      break;
    case Kind::Closed: {
      std::optional<v1::NetworkContext> network = std::move(incident_network_);
      incident_network_.reset();
      queue_incident(decided.incident, std::move(network));
      v1::Event ev;
      ev.mutable_network_healthy()->set_score(finite(a.confidence));
      broadcast(std::move(ev));
      break;
    }
    case Kind::Nothing:
      break;
  }
}

// The trace of a bad run starts on its first tick and goes to the incident
// the run opens (incident/trace_plan.h); a remote-service verdict traces the
// endpoint it blames.
void Engine::follow_trace(const zr::incident::IncidentOutcome& decided,
                          const zr::model::Assessment& a, uint64_t now) {
  using Kind = zr::incident::IncidentOutcome::Kind;
  const bool opened = decided.kind == Kind::Opened;
  const auto culprit = opened ? decided.incident.culprit : a.culprit;
  std::optional<IpAddress> towards;
  if (culprit == zr::model::CulpritCode::RemoteService && server_.target()) {
    towards = server_.target()->address;
  }
  // The trace speaks IPv4 only: a server it cannot reach gets no trace
  // rather than one of another route.
  const bool traceable = tasks_ && !(towards && towards->v6);
  const auto step =
      trace_plan_.tick(a.severity == zr::model::Severity::Incident, decided.kind,
                       detector_.is_open(), traceable && trace_ && trace_->adoptable(towards), now);
  if (step.start) trace_ = traceable ? tasks_->start_path_trace(towards, store_queue_) : nullptr;
  if (step.attach && trace_) trace_->attach(decided.incident.id);
}

std::vector<LoggedEvent> Engine::events_since(uint64_t since_seq) const { return events_->since(since_seq); }

v1::Status Engine::proto_status() const {
  std::lock_guard lk(mu_);
  v1::Status s;
  fill_status_locked(s);
  return s;
}

std::shared_ptr<const v1::Status> Engine::status_with(const std::function<void()>& at_that_moment) const {
  std::lock_guard lk(mu_);
  at_that_moment();
  return latest_status_locked();
}

std::shared_ptr<const v1::Status> Engine::latest_status_locked() const {
  if (auto built = status_watch_->built()) return built;
  auto s = std::make_shared<const v1::Status>(published_);
  status_watch_->keep_built(s);
  return s;
}

ZR_TICK_PATH void Engine::fill_status_locked(v1::Status& s, bool network_current) const {
  const ServerLeg leg = server_.leg(thresholds_);
  s.set_state(static_cast<v1::ConnectionState>(static_cast<int>(live_.severity) + 1));
  s.set_measure_block(v1::MEASURE_BLOCK_NONE);
  if (blocked_) {
    // No state of the network is known; a peer that does not read the block
    // must not be told it is healthy either.
    s.set_state(v1::CONNECTION_STATE_UNSPECIFIED);
    s.set_measure_block(v1::MEASURE_BLOCK_ICMP_NOT_PERMITTED);
  }
  fill_metrics(s.mutable_metrics(), live_.latency_ms, live_.jitter_ms, live_.loss_pct);
  s.mutable_verdict()->set_text(live_.verdict_text);
  s.mutable_verdict()->set_culprit(static_cast<v1::Culprit>(zr::model::culprit_number(live_.culprit)));
  s.set_confidence(finite(live_.confidence));
  s.set_uptime_ms(live_.uptime_ms);
  s.set_monitoring_paused(paused_);
  s.set_server_present(leg.present);
  s.set_server_label(leg.label);
  s.set_server_state(static_cast<v1::ConnectionState>(leg.state + 1));
  fill_metrics(s.mutable_server_metrics(), leg.latency_ms, leg.jitter_ms, leg.loss_pct);
  if (s.daemon_version() != kDaemonVersion) s.set_daemon_version(kDaemonVersion);
  if (writer_ && writer_->has_problem()) {
    s.set_store_problem(writer_->problem());
  } else {
    s.clear_store_problem();
  }
  s.set_incident_active(live_.incident_active);
  if (!network_current) {
    if (network_) {
      *s.mutable_network() = *network_;
    } else {
      s.clear_network();
    }
  }
  if (snapshot_) {
    s.set_net_state(static_cast<v1::NetworkStateKind>(static_cast<int>(snapshot_->state) + 1));
    s.set_health(snapshot_->health);
    s.set_current_loss_run(snapshot_->loss_run);
    s.set_ewma_loss(finite(snapshot_->loss_ewma));
  } else {
    s.set_net_state(blocked_ ? v1::NETWORK_STATE_KIND_UNSPECIFIED : v1::NETWORK_STATE_KIND_HEALTHY);
    s.set_health(blocked_ ? 0 : 100);
    s.set_current_loss_run(0);
    s.set_ewma_loss(0.0f);
  }
  s.set_internet_controls_up(controls_up_);
  s.set_internet_controls_total(controls_total_);
  s.set_server_probe_state(static_cast<v1::EndpointProbeState>(server_.probe_state()));
}

void Engine::broadcast(v1::Event event) {
  event.set_seq(++seq_);
  event.set_ts(clock_->epoch_ms());
  event.set_severity(v1::SEVERITY_INFO);
  events_->append(std::move(event));
}

void Engine::broadcast_status() {
  std::lock_guard lk(mu_);
  publish_status_locked();
}

ZR_TICK_PATH void Engine::publish_status_locked(bool even_unchanged) {
  fill_status_locked(published_, published_network_ == network_);
  published_network_ = network_;
  if (!even_unchanged && last_status_ && display_equal(published_, *last_status_)) {
    status_watch_->publish_lazy();
    return;
  }
  auto status = std::make_shared<const v1::Status>(published_);
  status_watch_->publish_shared(status);
  v1::Event ev;
  *ev.mutable_status_changed()->mutable_status() = *status;
  last_status_ = std::move(status);
  last_status_event_at_ = clock_->monotonic();
  broadcast(std::move(ev));
}

void Engine::clear_history(std::function<void(zr::util::Status)> reply) {
  std::lock_guard lk(mu_);
  pending_samples_.clear();
  auto shared_reply = std::make_shared<std::function<void(zr::util::Status)>>(std::move(reply));
  StoreWrite w{StoreWrite::Clear{[shared_reply](zr::util::Status r) {
    if (*shared_reply) (*shared_reply)(std::move(r));
  }}};
  if (!store_queue_->push(std::move(w)) && *shared_reply) {
    (*shared_reply)(zr::util::err(std::string("store writer is not running")));
  }
}

void Engine::flush_for_shutdown(std::function<void()> reply) {
  std::lock_guard lk(mu_);
  if (!pending_samples_.empty()) {
    last_flush_ = clock_->monotonic();
    send_pending_batch();
  }
  auto shared_reply = std::make_shared<std::function<void()>>(std::move(reply));
  StoreWrite w{StoreWrite::Flush{[shared_reply] {
    if (*shared_reply) (*shared_reply)();
  }}};
  if (!store_queue_->push(std::move(w)) && *shared_reply) (*shared_reply)();
}

std::shared_ptr<SampleCommit> Engine::commit_for_readers() {
  std::lock_guard lk(mu_);
  if (reader_commit_ && !reader_commit_->done()) return reader_commit_;
  const bool in_flight = batches_in_flight_.load(std::memory_order_acquire) > 0;
  if (pending_samples_.empty() && !in_flight) return nullptr;
  // Past the in-flight cap the writer is far behind: one more batch would
  // only queue behind the others, so the request waits for those alone.
  if (!pending_samples_.empty() && batches_in_flight_.load(std::memory_order_acquire) < kMaxBatchesInFlight) {
    last_flush_ = clock_->monotonic();
    send_pending_batch();
  }
  auto commit = std::make_shared<SampleCommit>();
  // The marker costs the writer no store call: only the batch commits.
  if (!store_queue_->push(StoreWrite{StoreWrite::Flush{[commit] { commit->finish(); }}})) commit->finish();
  reader_commit_ = commit;
  return commit;
}

bool Engine::committed_through(uint64_t ts_ms) const {
  std::lock_guard lk(mu_);
  if (batches_in_flight_.load(std::memory_order_acquire) > 0) return false;
  if (writer_ && writer_->has_problem()) return false;
  for (const Sample& s : pending_samples_) {
    if (s.measurement.ts <= ts_ms) return false;
  }
  return true;
}

bool Engine::paused() const {
  std::lock_guard lk(mu_);
  return paused_;
}

std::optional<zr::netmon::NetmonSnapshot> Engine::snapshot() const {
  std::lock_guard lk(mu_);
  return snapshot_;
}

Thresholds Engine::thresholds() const {
  std::lock_guard lk(mu_);
  return thresholds_;
}

uint64_t Engine::ticks() const {
  std::lock_guard lk(mu_);
  return ticks_;
}

size_t Engine::pending_samples() const {
  std::lock_guard lk(mu_);
  return pending_samples_.size();
}

}  // namespace zr::engine
