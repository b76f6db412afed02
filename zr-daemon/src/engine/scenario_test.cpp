// Whole-engine scenarios: scripted probe answers in, events, statuses and
// store writes out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <random>

#include "engine/scenario.h"

using namespace zr::engine;
using namespace zr::engine::testing;
namespace v1 = korvanelle::v1;
using Words = std::vector<std::string>;

namespace {

std::vector<v1::Status> statuses(const std::vector<LoggedEvent>& events) {
  std::vector<v1::Status> out;
  for (const auto& e : events) {
    if (e.event->has_status_changed()) out.push_back(e.event->status_changed().status());
  }
  return out;
}

const v1::Event* find(const std::vector<LoggedEvent>& events, const std::string& word) {
  for (const auto& e : events) {
    if (event_word(*e.event) == word) return e.event.get();
  }
  return nullptr;
}

// Names every float or double field of `m`, at any depth, that holds a NaN
// or an infinity.
void non_finite_fields(const google::protobuf::Message& m, const std::string& path, std::vector<std::string>& out) {
  using google::protobuf::FieldDescriptor;
  const auto* refl = m.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  refl->ListFields(m, &fields);
  for (const FieldDescriptor* f : fields) {
    const std::string at = path + "." + f->name();
    const int n = f->is_repeated() ? refl->FieldSize(m, f) : 1;
    for (int i = 0; i < n; ++i) {
      double v = 0;
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_FLOAT:
          v = f->is_repeated() ? refl->GetRepeatedFloat(m, f, i) : refl->GetFloat(m, f);
          break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
          v = f->is_repeated() ? refl->GetRepeatedDouble(m, f, i) : refl->GetDouble(m, f);
          break;
        case FieldDescriptor::CPPTYPE_MESSAGE:
          non_finite_fields(f->is_repeated() ? refl->GetRepeatedMessage(m, f, i) : refl->GetMessage(m, f), at, out);
          continue;
        default:
          continue;
      }
      if (!std::isfinite(v)) out.push_back(at);
    }
  }
}

}  // namespace

TEST(Scenario, HealthyRun) {
  ScenarioRig rig;
  rig.run("repeat 10 tick echo=20");
  const auto events = rig.take_events();
  Words words;
  for (const auto& e : events) words.push_back(event_word(*e.event));
  // The first tick always publishes its status; nothing visible changes after.
  Words expected = {"tick", "status"};
  for (int i = 0; i < 9; ++i) expected.push_back("tick");
  EXPECT_EQ(words, expected);
  EXPECT_EQ(events.front().seq, 1u);

  const auto s = *rig.engine->status_watch()->latest();
  EXPECT_EQ(s.state(), v1::CONNECTION_STATE_HEALTHY);
  EXPECT_EQ(s.verdict().text(), "Monitoring controls are healthy.");
  EXPECT_EQ(s.verdict().culprit(), v1::CULPRIT_INCONCLUSIVE);
  EXPECT_EQ(s.confidence(), 0.7f);
  EXPECT_EQ(s.metrics().latency_ms(), 20.0f);
  EXPECT_EQ(s.health(), 100u);
  EXPECT_EQ(s.net_state(), v1::NETWORK_STATE_KIND_HEALTHY);
  EXPECT_EQ(s.internet_controls_up(), 2u);
  EXPECT_EQ(s.internet_controls_total(), 2u);
  EXPECT_EQ(s.uptime_ms(), 2000u);
  EXPECT_FALSE(s.incident_active());
  EXPECT_EQ(rig.probe->gateway_calls, 0);  // the gateway is asked only when no control answers

  // A batch every minute: none after two seconds, then ticks 1-300 at the
  // sixtieth.
  EXPECT_EQ(rig.store_writes(), Words{});
  rig.run("repeat 289 tick echo=20");
  EXPECT_EQ(rig.store_writes(), Words{});
  rig.run("tick echo=20");
  EXPECT_EQ(rig.store_writes(), (Words{"samples 300"}));
  const auto& sample = rig.store->batches[0][0].measurement;
  EXPECT_EQ(sample.ts, rig.tick_times[0]);
  EXPECT_EQ(sample.latency_ms, 20.0f);
}

TEST(Scenario, RunningEnginePublishesItsStatusEveryMinute) {
  ScenarioRig rig;
  std::vector<v1::Status> st;
  for (int i = 0; i < 6; ++i) {  // two minutes, read as it goes so the reader never lags
    rig.run("repeat 100 tick");
    for (auto& s : statuses(rig.take_events())) st.push_back(s);
  }
  ASSERT_EQ(st.size(), 3u);
  EXPECT_EQ(st[1].uptime_ms(), 60'000u);
  EXPECT_EQ(st[2].uptime_ms(), 120'000u);
}

TEST(Scenario, ThreeTimeoutsThenRecovery) {
  ScenarioRig rig;
  rig.run("repeat 5 tick");
  rig.take_events();
  rig.run("repeat 3 tick echo=timeout controls=1");
  auto events = rig.take_events();
  Words words;
  for (const auto& e : events) words.push_back(event_word(*e.event));
  // The third timeout: the network event comes first, then the tick, then
  // the status that shows the state change.
  const Words third_tick(words.end() - 3, words.end());
  EXPECT_EQ(third_tick, (Words{"netmon:timeout_run", "tick", "status"}));
  const auto* run = find(events, "netmon:timeout_run");
  EXPECT_EQ(run->netmon_event().count(), 3u);
  EXPECT_EQ(run->netmon_event().span_ms(), 400u);
  EXPECT_EQ(statuses(events).back().net_state(), v1::NETWORK_STATE_KIND_UNSTABLE);
  EXPECT_EQ(statuses(events).back().current_loss_run(), 3u);

  rig.run("tick");
  events = rig.take_events();
  EXPECT_EQ(event_word(*events.front().event), "netmon:recovered");
  EXPECT_EQ(events.front().event->netmon_event().downtime_ms(), 600u);

  // The window still holds the losses, so the verdict stays on the loss
  // rule until the state settles back to healthy.
  rig.run("repeat 20 tick");
  const auto s = *rig.engine->status_watch()->latest();
  EXPECT_EQ(s.net_state(), v1::NETWORK_STATE_KIND_HEALTHY);
  EXPECT_EQ(s.current_loss_run(), 0u);
  EXPECT_FLOAT_EQ(s.metrics().loss_pct(), 300.0f / 29.0f);
}

TEST(Scenario, InternetLostForOverASecondThenHealthy) {
  ScenarioRig rig;
  rig.tasks->traces_finish_at_once = true;
  rig.run("network wifi -60");
  rig.run("repeat 5 tick");
  rig.take_events();
  // Ticks 200 ms apart: the internet is judged gone on the sixth, and the
  // ISP's side holds for most of the incident from the ninth on.
  rig.run("repeat 9 tick echo=timeout controls=0 gateway=up");
  const uint64_t first_bad = rig.tick_times[5];
  auto events = rig.take_events();
  const auto* lost = find(events, "internet_disconnected");
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->internet_disconnected().last_reachable_ts(), first_bad);
  // Last of its tick: the next tick's events follow it.
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].event.get() != lost) continue;
    if (i + 1 < events.size()) {
      EXPECT_EQ(event_word(*events[i + 1].event), "tick");
    }
  }
  const auto s = statuses(events).back();
  EXPECT_TRUE(s.incident_active());
  EXPECT_EQ(s.verdict().culprit(), v1::CULPRIT_ISP_OR_UPSTREAM);
  EXPECT_EQ(s.verdict().text(),
            "Likely ISP or upstream issue \u2014 your router responds, but all 2 independent internet controls are "
            "unreachable.");
  EXPECT_EQ(s.confidence(), 0.85f);
  EXPECT_EQ(s.state(), v1::CONNECTION_STATE_INCIDENT);
  ASSERT_EQ(rig.tasks->traces.size(), 1u);
  const std::string id = "incident-" + std::to_string(first_bad) + "-1";
  EXPECT_EQ(rig.tasks->traces[0]->incident, id);

  // The network changes while the incident is open: the close keeps the
  // context recorded when it opened.
  rig.run("network ethernet -");
  rig.run("repeat 9 tick");
  events = rig.take_events();
  const auto* healthy = find(events, "network_healthy");
  ASSERT_TRUE(healthy);
  EXPECT_EQ(healthy->network_healthy().score(), 0.7f);
  EXPECT_EQ(rig.take_words(true), Words{});

  const auto writes = rig.store_writes();
  // The row is written before the trace's hops, however fast the trace is.
  const Words incident_writes = [&] {
    Words w;
    for (const auto& x : writes) {
      if (x.rfind("samples", 0) != 0) w.push_back(x);
    }
    return w;
  }();
  // Opened as loss in its first second, then named the ISP's once that held
  // for most of it (a second write of the open row).
  EXPECT_EQ(incident_writes, (Words{"incident " + id + " open", "trace " + id + " 12 hops",
                                    "incident " + id + " open", "incident " + id + " closed"}));
  const auto& closed = rig.store->incidents.back();
  // The first control reply ends the outage: the clear run starts with it.
  EXPECT_EQ(closed.end_ts, rig.tick_times[14]);
  EXPECT_EQ(rig.store->incident_networks.back()->name(), "Home");
  EXPECT_FALSE(rig.engine->status_watch()->latest()->incident_active());
}

TEST(Scenario, DnsFailure) {
  ScenarioRig rig;
  rig.run("repeat 3 tick\nrepeat 5 tick dns=fail");
  auto events = rig.take_events();
  const auto* dns = find(events, "dns_failure");
  ASSERT_TRUE(dns);
  EXPECT_EQ(dns->dns_failure().resolver(), "system");
  EXPECT_EQ(statuses(events).back().verdict().text(),
            "DNS lookups are failing while network reachability is working. Likely a resolver issue.");
  EXPECT_EQ(statuses(events).back().verdict().culprit(), v1::CULPRIT_DNS_RESOLVER);
  rig.run("repeat 8 tick");
  EXPECT_EQ(rig.take_words(true), Words{"network_healthy"});
  rig.store_writes();
  EXPECT_EQ(rig.store->incidents.back().incident_class, zr::model::IncidentKind::Dns);
}

TEST(Scenario, WeakWifiSignalVerdict) {
  ScenarioRig rig;
  // Six ticks 200 ms apart: a second without the controls or the router.
  rig.run("network wifi -75\nrepeat 3 tick\nrepeat 6 tick echo=timeout controls=0 gateway=down");
  const auto events = rig.take_events();
  const auto s = statuses(events).back();
  EXPECT_EQ(s.verdict().text(), "Likely your Wi-Fi signal \u2014 -75 dBm is weak. Moving closer to the router may fix it.");
  EXPECT_EQ(s.verdict().culprit(), v1::CULPRIT_LOCAL);
  EXPECT_EQ(s.network().rssi_dbm(), -75);
  // A local-network incident is announced as packet loss.
  EXPECT_TRUE(find(events, "packet_loss"));
  EXPECT_EQ(rig.probe->gateway_calls, 6);
}

TEST(Scenario, RemoteServiceVerdict) {
  for (const bool pinned : {false, true}) {
    SCOPED_TRACE(pinned ? "pinned" : "detected");
    ScenarioRig rig;
    rig.run(std::string(pinned ? "custom" : "target") + " Arena 198.51.100.7");
    ASSERT_EQ(rig.tasks->started.size(), 1u);
    // Four replies set the baseline; from the first loss on the endpoint's
    // window (5 results, 20 % lost) is failing.
    rig.run("repeat 4 tick server=30\nrepeat 4 tick server=lost");
    const auto events = rig.take_events();
    const auto s = statuses(events).back();
    EXPECT_EQ(s.verdict().culprit(), v1::CULPRIT_REMOTE_SERVICE);
    EXPECT_EQ(s.confidence(), pinned ? 0.85f : 0.72f);
    EXPECT_EQ(s.server_label(), "Arena");
    EXPECT_EQ(s.server_state(), v1::CONNECTION_STATE_INCIDENT);
    EXPECT_EQ(s.server_probe_state(), v1::ENDPOINT_PROBE_STATE_REACHABLE);
    // The status metrics stay the latency target's.
    EXPECT_EQ(s.metrics().loss_pct(), 0.0f);
    EXPECT_EQ(s.state(), v1::CONNECTION_STATE_INCIDENT);
    // The fifth such tick opens an incident.
    const auto* loss = find(events, "packet_loss");
    ASSERT_FALSE(loss);
    rig.run("tick server=lost");
    const auto more = rig.take_events();
    loss = find(more, "packet_loss");
    ASSERT_TRUE(loss);
    EXPECT_EQ(loss->packet_loss().threshold_pct(), 2.0f);
    rig.store_writes();
    EXPECT_EQ(rig.store->incidents.back().incident_class, zr::model::IncidentKind::RemoteServiceIssue);
  }
}

// The stored incident says what it reached: its verdict's figure and its
// evidence, not those of the ticks that opened it.
TEST(Scenario, StoredIncidentNamesTheWorstItReached) {
  const auto loss_check = [](const zr::incident::Incident& inc) {
    for (const auto& e : inc.evidence) {
      if (e.label == zr::model::kLossEvidenceLabel) return std::optional<bool>(e.passed);
    }
    return std::optional<bool>();
  };
  {
    SCOPED_TRACE("latency target silent, controls answering");
    ScenarioRig rig;
    rig.run("repeat 50 tick\nrepeat 100 tick echo=timeout");
    // Back, until the window's loss is under the limit and the clear run ends it.
    rig.run("repeat 110 tick");
    rig.store_writes();
    ASSERT_FALSE(rig.store->incidents.empty());
    const auto& closed = rig.store->incidents.back();
    ASSERT_TRUE(closed.end_ts);
    EXPECT_EQ(closed.peak.loss_pct, 100.0f);
    // At 100 % the reference host answers nothing: no sentence may say it
    // still responds.
    EXPECT_EQ(closed.verdict,
              "The reference host is not responding, but router, DNS, and at least one internet "
              "control still "
              "respond. The source is inconclusive.");
    EXPECT_EQ(loss_check(closed), false);
    // Every write on the way agreed with its own peak figure.
    for (const auto& inc : rig.store->incidents) {
      char figure[32];
      std::snprintf(figure, sizeof figure, "losing %.0f%% of", static_cast<double>(inc.peak.loss_pct));
      const std::string expected = inc.peak.loss_pct < 100.0f ? figure : "is not responding";
      EXPECT_NE(inc.verdict.find(expected), std::string::npos)
          << inc.verdict << " / peak " << inc.peak.loss_pct;
    }
  }
  {
    SCOPED_TRACE("a 100 % cut behind the router");
    ScenarioRig rig;
    // The first tick of the cut still sees the window's replies: 1 of 51 lost.
    rig.run("repeat 50 tick\nrepeat 30 tick echo=timeout controls=0 gateway=up\nrepeat 20 tick");
    rig.store_writes();
    ASSERT_FALSE(rig.store->incidents.empty());
    const auto& closed = rig.store->incidents.back();
    ASSERT_TRUE(closed.end_ts);
    EXPECT_EQ(closed.culprit, zr::model::CulpritCode::IspOrUpstream);
    EXPECT_EQ(closed.peak.loss_pct, 100.0f);
    EXPECT_EQ(loss_check(closed), false);
    for (const auto& inc : rig.store->incidents) EXPECT_EQ(loss_check(inc), false) << inc.id;
  }
}

TEST(Scenario, IncidentRestoredAtStart) {
  ScenarioRig rig;
  zr::incident::Incident inc;
  inc.id = "incident-1699999990000-3";
  inc.start_ts = 1'699'999'990'000ull;
  inc.verdict = "DNS lookups are failing while network reachability is working. Likely a resolver issue.";
  inc.culprit = zr::model::CulpritCode::DnsResolver;
  inc.confidence = 0.75f;
  inc.peak = {40.0f, 3.0f, 12.5f};
  inc.incident_class = zr::model::IncidentKind::Dns;
  v1::NetworkContext net;
  net.set_name("Office");
  rig.engine->restore_open_incident(inc, net);

  auto s = *rig.engine->status_watch()->latest();
  EXPECT_TRUE(s.incident_active());
  EXPECT_EQ(s.state(), v1::CONNECTION_STATE_INCIDENT);
  EXPECT_EQ(s.verdict().text(), inc.verdict);
  EXPECT_EQ(s.verdict().culprit(), v1::CULPRIT_DNS_RESOLVER);
  EXPECT_EQ(s.metrics().latency_ms(), 40.0f);
  EXPECT_EQ(s.metrics().loss_pct(), 12.5f);
  EXPECT_EQ(s.uptime_ms(), 0u);
  EXPECT_TRUE(rig.take_events().empty());  // no event, nothing stored

  rig.run("repeat 8 tick");
  EXPECT_EQ(rig.take_words(true), Words{"network_healthy"});
  rig.store_writes();
  ASSERT_EQ(rig.store->incidents.size(), 1u);
  EXPECT_EQ(rig.store->incidents[0].id, inc.id);
  EXPECT_EQ(rig.store->incidents[0].end_ts, rig.tick_times[0]);
  EXPECT_EQ(rig.store->incident_networks[0]->name(), "Office");
}

TEST(Scenario, BacklogKeepsTheLast512) {
  ScenarioRig rig;
  rig.run("every 100\nrepeat 512 tick");  // 512 ticks and the first status: 513 events
  EXPECT_EQ(rig.engine->event_log()->last_seq(), 513u);
  const auto all = rig.engine->events_since(0);
  ASSERT_EQ(all.size(), 512u);
  EXPECT_EQ(all.front().seq, 2u);
  EXPECT_EQ(all.back().seq, 513u);
  EXPECT_TRUE(rig.engine->events_since(600).empty());
}

TEST(Scenario, PauseFlushesPendingSamples) {
  ScenarioRig rig;
  rig.run("repeat 3 tick");
  rig.take_events();
  rig.log.take();
  rig.run("pause");
  EXPECT_EQ(rig.engine->pending_samples(), 0u);
  EXPECT_EQ(rig.store_writes(), Words{"samples 3"});
  auto events = rig.take_events();
  ASSERT_EQ(statuses(events).size(), 1u);
  EXPECT_TRUE(statuses(events)[0].monitoring_paused());

  // Paused: ticks change nothing; pausing again logs and publishes, but no
  // event (nothing visible changed) and no empty batch.
  const auto before = rig.engine->ticks();
  rig.run("repeat 3 tick\npause");
  EXPECT_EQ(rig.engine->ticks(), before);
  EXPECT_TRUE(rig.take_events().empty());
  EXPECT_EQ(rig.store_writes(), Words{"samples 3"});
  EXPECT_EQ(rig.log.take(), (Words{"[zr-daemon] monitoring paused", "[zr-daemon] monitoring paused"}));

  rig.run("resume");
  events = rig.take_events();
  ASSERT_EQ(statuses(events).size(), 1u);
  EXPECT_FALSE(statuses(events)[0].monitoring_paused());
  EXPECT_EQ(rig.log.take(), Words{"[zr-daemon] monitoring resumed"});
}

TEST(Scenario, NonFiniteFiguresNeverLeaveTheEngine) {
  // A tracked endpoint whose round trips are absurd but finite: its window's
  // sums overflow to infinity, the remote-service rule hands those figures
  // to the incident detector, and an incident opens on them.
  ScenarioRig rig;
  rig.run("target Arena 198.51.100.7\nrepeat 4 tick server=30");
  for (int i = 0; i < 4; ++i) rig.run("tick server=3e38\ntick server=30");
  const auto events = rig.take_events();
  ASSERT_TRUE(find(events, "packet_loss"));
  EXPECT_EQ(statuses(events).back().verdict().culprit(), v1::CULPRIT_REMOTE_SERVICE);

  std::vector<std::string> bad;
  for (const auto& e : events) non_finite_fields(*e.event, "event", bad);
  non_finite_fields(*rig.engine->status_watch()->latest(), "status", bad);
  EXPECT_EQ(bad, std::vector<std::string>{});

  rig.store_writes();
  ASSERT_FALSE(rig.store->incidents.empty());
  for (const auto& inc : rig.store->incidents) {
    EXPECT_TRUE(!inc.peak.latency_ms || std::isfinite(*inc.peak.latency_ms));
    EXPECT_TRUE(std::isfinite(inc.peak.jitter_ms));
    EXPECT_TRUE(std::isfinite(inc.peak.loss_pct));
    EXPECT_TRUE(std::isfinite(inc.confidence));
  }
  for (const auto& batch : rig.store->batches) {
    for (const auto& sample : batch) {
      EXPECT_TRUE(std::isfinite(sample.measurement.latency_ms) && std::isfinite(sample.measurement.jitter_ms) &&
                  std::isfinite(sample.measurement.loss_pct));
    }
  }
}

// An echo the kernel refuses (no ICMP permission) measured nothing: no loss,
// no incident, no stored sample, no notice; the status says why, and
// measuring starts afresh once echoes go out again.
TEST(Scenario, RefusedEchoIsNotLoss) {
  for (const char* refusal : {"refused", "forbidden"}) {
    SCOPED_TRACE(refusal);
    ScenarioRig rig;
    rig.run(std::string("repeat 150 tick controls=0 gateway=down echo=") + refusal);  // 30 s
    auto events = rig.take_events();
    // No tick to draw, no netmon, no incident: only the status, sent every
    // two seconds so that no subscriber takes the service for stalled.
    uint64_t last_ts = rig.clock->epoch - 30'000;
    for (const auto& e : events) {
      EXPECT_EQ(event_word(*e.event), "status");
      EXPECT_LE(e.event->ts() - last_ts, 2'000u);
      last_ts = e.event->ts();
    }
    EXPECT_EQ(events.size(), 15u);
    EXPECT_LE(rig.clock->epoch - last_ts, 2'000u);
    auto s = *rig.engine->status_watch()->latest();
    EXPECT_EQ(s.measure_block(), v1::MEASURE_BLOCK_ICMP_NOT_PERMITTED);
    EXPECT_EQ(s.state(), v1::CONNECTION_STATE_UNSPECIFIED);
    EXPECT_EQ(s.net_state(), v1::NETWORK_STATE_KIND_UNSPECIFIED);
    EXPECT_FALSE(s.incident_active());
    EXPECT_FALSE(s.metrics().has_latency_ms());
    EXPECT_EQ(s.metrics().loss_pct(), 0.0f);
    EXPECT_EQ(s.current_loss_run(), 0u);
    EXPECT_EQ(s.verdict().text(), "Can't measure \u2014 ICMP is not permitted");
    EXPECT_EQ(s.verdict().culprit(), v1::CULPRIT_INCONCLUSIVE);
    EXPECT_EQ(s.uptime_ms(), 150u * 200u);
    EXPECT_EQ(rig.engine->ticks(), 0u);
    rig.run("pause");  // hands over whatever is pending
    EXPECT_EQ(rig.store_writes(), Words{});
    EXPECT_TRUE(rig.tasks->traces.empty());
    EXPECT_EQ(rig.probe->gateway_calls, 0);  // it would be refused alike
    // The probe's start-up line names the cause; the engine adds none.
    EXPECT_EQ(rig.log.take(), Words{"[zr-daemon] monitoring paused"});

    rig.run("resume\nrepeat 3 tick echo=25");
    s = *rig.engine->status_watch()->latest();
    EXPECT_EQ(s.measure_block(), v1::MEASURE_BLOCK_NONE);
    EXPECT_EQ(s.state(), v1::CONNECTION_STATE_HEALTHY);
    EXPECT_EQ(s.metrics().latency_ms(), 25.0f);
    EXPECT_EQ(s.metrics().loss_pct(), 0.0f);
    EXPECT_EQ(rig.log.take(), (Words{"[zr-daemon] monitoring resumed", "[zr-daemon] ICMP echo permitted again: measuring"}));
  }
}

// Permission taken away while running: one line when it starts, the
// figures measured before are dropped rather than shown as current, and an
// open incident is neither fed nor closed while nothing is known.
TEST(Scenario, RefusalAfterMeasuringLogsOnceAndForgetsTheWindow) {
  ScenarioRig rig;
  rig.run("repeat 5 tick\nrepeat 5 tick echo=timeout controls=0 gateway=up");
  ASSERT_TRUE(rig.engine->status_watch()->latest()->incident_active());
  rig.take_events();
  rig.log.take();
  const auto writes_before = rig.store_writes();

  rig.run("repeat 50 tick echo=refused controls=0 gateway=down");
  EXPECT_EQ(rig.take_words(true), Words{});  // statuses only
  EXPECT_EQ(rig.log.take(), Words{"[zr-daemon] ICMP echo refused (EACCES): not measuring until it is permitted"});
  auto s = *rig.engine->status_watch()->latest();
  EXPECT_EQ(s.measure_block(), v1::MEASURE_BLOCK_ICMP_NOT_PERMITTED);
  EXPECT_FALSE(s.metrics().has_latency_ms());
  EXPECT_EQ(s.metrics().loss_pct(), 0.0f);
  EXPECT_TRUE(s.incident_active());
  rig.run("pause");
  // Only the ten measured ticks reach the store.
  Words expected = writes_before;
  expected.push_back("samples 10");
  EXPECT_EQ(rig.store_writes(), expected);

  // Back: the window starts empty, so the old losses do not come back.
  rig.run("resume\nrepeat 10 tick");
  s = *rig.engine->status_watch()->latest();
  EXPECT_EQ(s.measure_block(), v1::MEASURE_BLOCK_NONE);
  EXPECT_EQ(s.metrics().loss_pct(), 0.0f);
  EXPECT_EQ(rig.take_words(true), Words{"network_healthy"});
}

// Ticks without any control reply are loss until they last a second; an
// outage that lasts shows alone while it lasts, and afterwards the window
// takes back what it held before it: never judged on the one or two
// results an emptied window would hold.
TEST(Scenario, OutagesAndLoneMissesInTheWindow) {
  const std::string lossy = "repeat 5 tick\nrepeat 10 tick\nrepeat 10 tick echo=timeout\n";
  const struct {
    const char* name;
    std::string script;
    v1::ConnectionState state;
    float loss_pct;
  } cases[] = {
      // Two joint misses amid loss are two more losses: 12 of 29.
      {"two ticks without the controls amid loss",
       lossy + "repeat 2 tick echo=timeout controls=0\nrepeat 2 tick",
       v1::CONNECTION_STATE_INCIDENT, 1200.0f / 29.0f},
      // Under a second on a clean path: loss, 5 of 27.
      {"a cut shorter than a second",
       "repeat 20 tick\nrepeat 5 tick echo=timeout controls=0\nrepeat 2 tick",
       v1::CONNECTION_STATE_INCIDENT, 500.0f / 27.0f},
      // The outage dropped, the 25 results from before it back: 10 of 27.
      {"an outage of six seconds after loss",
       lossy + "repeat 30 tick echo=timeout controls=0\nrepeat 2 tick",
       v1::CONNECTION_STATE_INCIDENT, 1000.0f / 27.0f},
      // On a clean path the window is clean again at once; the incident the
      // outage opened is still shown until it closes.
      {"an outage of six seconds on a clean path",
       "repeat 20 tick\nrepeat 30 tick echo=timeout controls=0\nrepeat 2 tick",
       v1::CONNECTION_STATE_INCIDENT, 0.0f},
      {"... and once the incident has closed",
       "repeat 20 tick\nrepeat 30 tick echo=timeout controls=0\nrepeat 8 tick",
       v1::CONNECTION_STATE_HEALTHY, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioRig rig;
    rig.run(c.script);
    const auto s = *rig.engine->status_watch()->latest();
    EXPECT_EQ(s.state(), c.state);
    EXPECT_FLOAT_EQ(s.metrics().loss_pct(), c.loss_pct);
  }
}

// A seeded stretch of 25 % loss each way: 44 % of echoes lost, the controls
// each as often. Once the incident is open no tick may read healthy, and
// when the loss ends recovery is told as soon as the window has drained.
TEST(Scenario, HeavyLossNeverReadsHealthyUntilItEnds) {
  ScenarioRig rig;
  rig.run("repeat 5 tick");
  std::mt19937 rng(20261213);
  auto lost = [&] { return rng() % 10000 < 4375; };
  int spells = 0, missed_in_a_row = 0, healthy_in_loss = 0;
  bool opened = false, closed = false;
  for (int i = 0; i < 1500; ++i) {
    const bool echo_lost = lost();
    const int up = int{!echo_lost} + int{!lost()};  // the latency target is a control
    missed_in_a_row = up == 0 ? missed_in_a_row + 1 : 0;
    if (missed_in_a_row == 2) ++spells;
    rig.run(std::string("tick echo=") + (echo_lost ? "timeout" : "20") + " controls=" + std::to_string(up));
    const auto s = *rig.engine->status_watch()->latest();
    opened |= s.incident_active();
    if (opened && !s.incident_active()) closed = true;
    if (opened && s.state() == v1::CONNECTION_STATE_HEALTHY) ++healthy_in_loss;
    if (i % 100 == 99) rig.take_events();  // the recorder must not lag
  }
  ASSERT_GE(spells, 20);  // the seed still makes the spells this is about
  EXPECT_TRUE(opened);
  EXPECT_FALSE(closed);
  EXPECT_EQ(healthy_in_loss, 0);

  // Recovery: the third-last loss leaves a window of 100 within 98 ticks;
  // the incident closes on the eighth clear tick, and only then is the
  // status healthy.
  int first_healthy = -1, closed_at = -1;
  for (int i = 0; i < 120 && closed_at < 0; ++i) {
    rig.run("tick");
    const auto s = *rig.engine->status_watch()->latest();
    if (first_healthy < 0 && s.state() == v1::CONNECTION_STATE_HEALTHY) first_healthy = i;
    if (!s.incident_active()) closed_at = i;
    if (i % 100 == 99) rig.take_events();
  }
  ASSERT_GE(first_healthy, 0);
  EXPECT_LE(first_healthy, 98 + 7);
  EXPECT_EQ(closed_at, first_healthy);
}
