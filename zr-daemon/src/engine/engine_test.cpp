// The engine's lifecycle and settings, outside the tick.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>

#include "engine/scenario.h"
#include "wait_until.h"

using namespace zr::engine;
using namespace zr::engine::testing;
namespace v1 = korvanelle::v1;
using Words = std::vector<std::string>;

TEST(Engine, FirstStatusBeforeAnyTick) {
  ScenarioRig rig;
  const auto s = *rig.engine->status_watch()->latest();
  EXPECT_EQ(rig.engine->status_watch()->version(), 1u);
  EXPECT_EQ(s.verdict().text(), "Monitoring not yet started");
  EXPECT_EQ(s.verdict().culprit(), v1::CULPRIT_INCONCLUSIVE);
  EXPECT_EQ(s.state(), v1::CONNECTION_STATE_HEALTHY);
  EXPECT_TRUE(s.has_metrics());
  EXPECT_FALSE(s.metrics().has_latency_ms());
  EXPECT_EQ(s.health(), 100u);
  EXPECT_EQ(s.net_state(), v1::NETWORK_STATE_KIND_HEALTHY);
  EXPECT_EQ(s.daemon_version(), "0.1.0");
  EXPECT_FALSE(s.has_iface());
  EXPECT_FALSE(s.has_network());
  EXPECT_FALSE(s.server_present());
  EXPECT_EQ(s.server_state(), v1::CONNECTION_STATE_HEALTHY);
  EXPECT_TRUE(s.has_server_metrics());
  EXPECT_EQ(s.server_probe_state(), v1::ENDPOINT_PROBE_STATE_UNSPECIFIED);
  EXPECT_EQ(rig.engine->event_log()->last_seq(), 0u);
  EXPECT_TRUE(rig.engine->events_since(0).empty());
}

TEST(Engine, ThresholdsFromTheMonitoringSection) {
  ScenarioRig rig;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    bool present;
    float loss, latency, jitter;
    const char* line;
  } cases[] = {
      {false, 0, 0, 0, "[zr-daemon] thresholds updated: loss=2% latency=150ms jitter=30ms"},
      {true, 0.5f, 0.0f, -3.0f, "[zr-daemon] thresholds updated: loss=0.5% latency=150ms jitter=30ms"},
      {true, nan, inf, 12.25f, "[zr-daemon] thresholds updated: loss=2% latency=150ms jitter=12.25ms"},
      {true, 5.0f, 1e20f, 0.1f, "[zr-daemon] thresholds updated: loss=5% latency=100000000000000000000ms jitter=0.1ms"},
  };
  for (const auto& c : cases) {
    v1::MonitoringConfig m;
    m.set_loss_threshold_pct(c.loss);
    m.set_latency_threshold_ms(c.latency);
    m.set_jitter_threshold_ms(c.jitter);
    rig.engine->set_thresholds(c.present ? &m : nullptr);
    EXPECT_EQ(rig.log.take(), Words{c.line});
  }
  EXPECT_EQ(rig.engine->thresholds().latency_ms, 1e20f);
}

TEST(Engine, NetworkContextLogsOnlyVisibleChanges) {
  ScenarioRig rig;
  v1::NetworkContext n;
  n.set_kind(v1::INTERFACE_KIND_WIFI);
  n.set_name("Home");
  n.set_rssi_dbm(-60);
  rig.engine->set_network_context(n);
  n.set_rssi_dbm(-70);
  n.set_tx_rate_mbps(std::numeric_limits<float>::quiet_NaN());
  rig.engine->set_network_context(n);
  EXPECT_EQ(rig.log.take(), Words{"[zr-daemon] network: \"Home\" (kind=1 vpn=false)"});
  n.set_vpn(true);
  rig.engine->set_network_context(n);
  EXPECT_EQ(rig.log.take(), Words{"[zr-daemon] network: \"Home\" (kind=1 vpn=true)"});

  rig.run("tick");
  const auto s = *rig.engine->status_watch()->latest();
  EXPECT_EQ(s.network().rssi_dbm(), -70);
  EXPECT_FALSE(s.network().has_tx_rate_mbps());  // a NaN never reaches the status

  rig.engine->set_network_context(std::nullopt);
  EXPECT_TRUE(rig.log.take().empty());
  rig.run("tick");
  EXPECT_FALSE(rig.engine->status_watch()->latest()->has_network());
}

TEST(Engine, ServerTargetsAndTheirTask) {
  ScenarioRig rig;
  const auto a = ServerTarget{"Lobby", 3074, *IpAddress::parse("192.0.2.1")};
  const auto custom = ServerTarget{"Mine", 0, *IpAddress::parse("2001:db8::5")};

  rig.engine->set_server_target(a);
  EXPECT_EQ(rig.tasks->running(), 1u);
  rig.engine->pause();
  EXPECT_EQ(rig.tasks->running(), 0u);
  rig.engine->set_server_target(a);  // set while paused: no task until resume
  EXPECT_EQ(rig.tasks->running(), 0u);
  rig.engine->resume();
  EXPECT_EQ(rig.tasks->running(), 1u);
  EXPECT_EQ(rig.tasks->started.size(), 2u);

  rig.engine->set_custom_target(custom);
  rig.engine->set_server_target(a);  // ignored while pinned, silently
  rig.engine->set_server_target(std::nullopt);
  EXPECT_EQ(rig.tasks->started.back(), custom);
  rig.engine->set_custom_target(std::nullopt);
  EXPECT_EQ(rig.tasks->running(), 0u);
  EXPECT_FALSE(rig.engine->proto_status().server_present());

  rig.engine->set_server_target(std::nullopt);
  const auto lines = rig.log.take();
  EXPECT_EQ(lines, (Words{
                       "[zr-daemon] game target: \"Lobby\" @ 192.0.2.1:3074",
                       "[zr-daemon] monitoring paused",
                       "[zr-daemon] game target: \"Lobby\" @ 192.0.2.1:3074",
                       "[zr-daemon] monitoring resumed",
                       "[zr-daemon] custom target pinned: \"Mine\" @ 2001:db8::5:0",
                       "[zr-daemon] custom target cleared \u2014 auto detection resumes",
                       "[zr-daemon] game target cleared",
                   }));
}

TEST(Engine, ServerProbeStateThroughTheStatus) {
  ScenarioRig rig;
  rig.run("target Edge 192.0.2.9");
  EXPECT_EQ(rig.engine->proto_status().server_probe_state(), v1::ENDPOINT_PROBE_STATE_VALIDATING);
  rig.run("repeat 5 tick server=lost");
  auto s = rig.engine->proto_status();
  EXPECT_EQ(s.server_probe_state(), v1::ENDPOINT_PROBE_STATE_UNAVAILABLE);
  EXPECT_TRUE(s.server_present());
  EXPECT_EQ(s.server_state(), v1::CONNECTION_STATE_HEALTHY);
  EXPECT_FALSE(s.server_metrics().has_latency_ms());
  rig.run("tick server=25");
  EXPECT_EQ(rig.engine->proto_status().server_probe_state(), v1::ENDPOINT_PROBE_STATE_REACHABLE);

  // A restarted task starts with a fresh list: what no tick took in is gone.
  auto old_list = rig.tasks->results;
  old_list->push({40.0f, 1});
  rig.run("pause\nresume\ntick");
  EXPECT_NE(rig.tasks->results, old_list);
  EXPECT_EQ(rig.engine->proto_status().server_metrics().latency_ms(), 25.0f);
}

TEST(Engine, BatchesWaitWhileSixtyAreInFlight) {
  ScenarioRig rig;
  rig.store->hold = true;  // the writer is stuck on its first batch
  rig.run("every 60000\nrepeat 60 tick");
  EXPECT_EQ(rig.engine->batches_in_flight(), 60u);
  rig.run("every 200\nrepeat 1300 tick");
  EXPECT_EQ(rig.engine->pending_samples(), 1200u);  // capped, oldest dropped
  rig.store->release();
  rig.store_writes();
  EXPECT_EQ(rig.engine->batches_in_flight(), 0u);
  rig.run("every 1000\ntick");
  EXPECT_EQ(rig.engine->pending_samples(), 0u);
  rig.store_writes();
  ASSERT_EQ(rig.store->batches.back().size(), 1200u);
  // The newest 1200 samples, this last tick's included.
  EXPECT_EQ(rig.store->batches.back().front().measurement.ts, rig.tick_times[rig.tick_times.size() - 1200]);
  EXPECT_EQ(rig.store->batches.back().back().measurement.ts, rig.tick_times.back());
}

TEST(Engine, BatchThatCannotBeQueuedDoesNotStayInFlight) {
  ScenarioRig rig;
  rig.engine->store_queue()->close();
  rig.run("every 1000\nrepeat 60 tick");
  EXPECT_EQ(rig.engine->batches_in_flight(), 0u);
  EXPECT_EQ(rig.engine->pending_samples(), 0u);  // still taken every minute, not hoarded
}

TEST(Engine, ClearHistoryAndShutdownFlush) {
  ScenarioRig rig;
  rig.run("repeat 3 tick");
  std::promise<zr::util::Status> cleared;
  rig.engine->clear_history([&](zr::util::Status s) { cleared.set_value(std::move(s)); });
  EXPECT_TRUE(cleared.get_future().get().ok());
  EXPECT_EQ(rig.engine->pending_samples(), 0u);
  rig.run("repeat 2 tick");
  std::promise<void> flushed;
  rig.engine->flush_for_shutdown([&] { flushed.set_value(); });
  flushed.get_future().wait();
  EXPECT_EQ(rig.store->writes(), (Words{"clear", "samples 2"}));

  rig.engine->store_queue()->close();
  std::promise<zr::util::Status> refused;
  rig.engine->clear_history([&](zr::util::Status s) { refused.set_value(std::move(s)); });
  EXPECT_FALSE(refused.get_future().get().ok());
}

namespace {

std::chrono::steady_clock::time_point generous_deadline() {
  return std::chrono::steady_clock::now() + testwait::kGenerous;
}

void hold_writer(FakeStore& store) {
  std::lock_guard lk(store.mu);
  store.hold = true;
}

}  // namespace

// Requests that read stored samples have the pending ones handed over
// first: one batch when there are some, nothing written when there are
// none, a batch of the ticks already in flight waited for, and the ticks'
// next batch a full period after the hand-over.
TEST(Engine, ReadersCommitWhatIsPendingAndNothingElse) {
  ScenarioRig rig;
  EXPECT_EQ(rig.engine->commit_for_readers(), nullptr);
  rig.run("repeat 5 tick");
  auto commit = rig.engine->commit_for_readers();
  ASSERT_NE(commit, nullptr);
  EXPECT_TRUE(commit->wait_until(generous_deadline()));
  EXPECT_EQ(rig.store->writes(), Words{"samples 5"});
  EXPECT_EQ(rig.engine->pending_samples(), 0u);
  EXPECT_EQ(rig.engine->commit_for_readers(), nullptr);

  rig.run("repeat 299 tick");
  EXPECT_EQ(rig.store_writes(), Words{"samples 5"});
  rig.run("tick");
  EXPECT_EQ(rig.store_writes(), (Words{"samples 5", "samples 300"}));

  hold_writer(*rig.store);
  rig.run("repeat 300 tick");
  ASSERT_EQ(rig.engine->batches_in_flight(), 1u);
  ASSERT_EQ(rig.engine->pending_samples(), 0u);
  auto in_flight = rig.engine->commit_for_readers();
  ASSERT_NE(in_flight, nullptr);
  EXPECT_FALSE(in_flight->done());
  rig.store->release();
  EXPECT_TRUE(in_flight->wait_until(generous_deadline()));
  EXPECT_EQ(rig.store->writes(), (Words{"samples 5", "samples 300", "samples 300"}));

  // A pause hands everything over by itself.
  rig.run("repeat 3 tick\npause");
  EXPECT_EQ(rig.store_writes().back(), "samples 3");
  EXPECT_EQ(rig.engine->commit_for_readers(), nullptr);
  EXPECT_EQ(rig.store_writes().size(), 4u);
}

// Readers that come while a hand-over is in flight wait on that one: no
// second batch, whatever was ticked in between. The writer being stuck
// keeps neither the ticks nor a reader past its own deadline waiting; of
// the readers that give up on one commit, one is told to say so.
TEST(Engine, ReadersShareTheCommitInFlight) {
  ScenarioRig rig;
  hold_writer(*rig.store);
  rig.run("repeat 5 tick");
  auto first = rig.engine->commit_for_readers();
  ASSERT_NE(first, nullptr);
  rig.run("repeat 5 tick");

  constexpr int kReaders = 3;
  std::vector<std::promise<std::shared_ptr<SampleCommit>>> handed(kReaders);
  std::vector<std::future<bool>> waited;
  for (auto& h : handed) {
    waited.push_back(std::async(std::launch::async, [&rig, &h] {
      auto c = rig.engine->commit_for_readers();
      h.set_value(c);
      return c != nullptr && c->wait_until(generous_deadline());
    }));
  }
  for (auto& h : handed) EXPECT_EQ(h.get_future().get(), first);

  EXPECT_FALSE(first->wait_until(std::chrono::steady_clock::now()));
  EXPECT_TRUE(first->first_to_give_up());
  EXPECT_FALSE(first->first_to_give_up());

  rig.store->release();
  for (auto& w : waited) EXPECT_TRUE(w.get());
  EXPECT_EQ(rig.store_writes(), Words{"samples 5"});
  EXPECT_EQ(rig.engine->pending_samples(), 5u);

  auto next = rig.engine->commit_for_readers();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, first);
  EXPECT_TRUE(next->wait_until(generous_deadline()));
  EXPECT_EQ(rig.store->writes(), (Words{"samples 5", "samples 5"}));
}

TEST(Engine, DestructionClosesTheReaders) {
  ScenarioRig rig;
  auto sub = rig.engine->event_log()->subscribe(0);
  auto watch = rig.engine->status_watch();
  rig.run("tick");
  rig.engine.reset();
  EXPECT_EQ(sub->try_next().kind, Subscription::Next::Kind::Event);
  EXPECT_EQ(sub->try_next().kind, Subscription::Next::Kind::Event);
  EXPECT_EQ(sub->try_next().kind, Subscription::Next::Kind::Closed);
  EXPECT_TRUE(watch->closed());
  EXPECT_EQ(watch->wait_for_change(watch->version(), testwait::kGenerous), watch->version());
}

TEST(Engine, InternetChangeGuardTable) {
  // Three timeouts make the pipeline UNSTABLE with a loss average; a reset
  // shows as an average of 0, while the state survives it. Only a second
  // without any control reply is the internet gone (ticks 200 ms apart);
  // fewer ticks without one are loss and reset nothing.
  const struct {
    const char* name;
    const char* after;  // ticks following "repeat 3 tick echo=timeout"
    bool reset;
    float loss_pct;
    v1::NetworkStateKind state;
  } cases[] = {
      {"1,0,1,1: a single odd tick", "tick controls=0\ntick\ntick", false, 50.0f,
       v1::NETWORK_STATE_KIND_UNSTABLE},
      {"1,0,0: two ticks in a row", "tick controls=0\ntick controls=0", false, 60.0f,
       v1::NETWORK_STATE_KIND_UNSTABLE},
      // The window shows the outage alone: its six replies (the latency
      // echo answered, only the controls did not).
      {"0 for a second", "repeat 6 tick controls=0", true, 0.0f, v1::NETWORK_STATE_KIND_HEALTHY},
      // Back: the three timeouts from before the outage, and the reply that
      // found it back.
      {"0 for a second, then back", "repeat 6 tick controls=0\ntick echo=30", true, 75.0f,
       v1::NETWORK_STATE_KIND_HEALTHY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioRig rig;
    rig.run("repeat 3 tick echo=timeout");
    rig.run(c.after);
    const auto s = rig.engine->proto_status();
    EXPECT_EQ(s.net_state(), c.state);
    EXPECT_FLOAT_EQ(s.metrics().loss_pct(), c.loss_pct);
    if (c.reset) {
      EXPECT_EQ(s.ewma_loss(), 0.0f);
    } else {
      EXPECT_GT(s.ewma_loss(), 0.0f);
    }
  }
}

// History that cannot be written reaches the status (and, through it, the
// user) until a write succeeds again.
TEST(Engine, StoreProblemIsInTheStatusUntilWritesSucceed) {
  ScenarioRig rig;
  rig.store->refuse("SQLite error: database or disk is full", "disk full");
  rig.run("repeat 3 tick\npause");
  rig.store_writes();  // the batch has been tried
  rig.take_events();
  rig.run("resume\ntick");
  auto events = rig.take_events();
  const v1::Status* last = nullptr;
  for (const auto& e : events) {
    if (e.event->has_status_changed()) last = &e.event->status_changed().status();
  }
  ASSERT_TRUE(last);
  EXPECT_EQ(last->store_problem(), "disk full");
  EXPECT_EQ(rig.engine->status_watch()->latest()->store_problem(), "disk full");

  rig.store->accept();
  rig.run("pause");
  EXPECT_EQ(rig.store_writes(), Words{"samples 4"});  // the kept three with the new one
  rig.run("resume\ntick");
  EXPECT_EQ(rig.engine->status_watch()->latest()->store_problem(), "");
}

// While the store refuses writes, batches are tried every five seconds
// rather than every minute, so the note goes soon after space is freed.
TEST(Engine, BatchesAreRetriedSoonWhileTheStoreRefusesWrites) {
  ScenarioRig rig;
  rig.store->refuse("SQLite error: database or disk is full", "disk full");
  rig.run("repeat 300 tick");  // 60 s: the first batch, refused
  rig.store_writes();
  rig.run("tick");
  EXPECT_EQ(rig.engine->status_watch()->latest()->store_problem(), "disk full");
  rig.store->accept();
  rig.run("repeat 24 tick");  // 5 s after the refused batch
  const auto writes = rig.store_writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], "samples 325");  // the refused 300 and the 25 since: nothing lost
  rig.run("tick");
  EXPECT_EQ(rig.engine->status_watch()->latest()->store_problem(), "");
}

// Ticks no one reads build neither the status message nor the tick's
// event; whoever reads later gets exactly what an eager build would have
// given: the status as of the last publication, the events as stamped.
TEST(Engine, StatusAndTickEventsBuiltOnlyWhenReadAreThoseOfTheirPublication) {
  ScenarioRig rig;
  auto watch = rig.engine->status_watch();
  const uint64_t v0 = watch->version();
  rig.run("repeat 3 tick echo=31\ntick echo=33");
  EXPECT_EQ(watch->version(), v0 + 4) << "every tick publishes";
  const v1::Status published = rig.engine->proto_status();
  // A change that publishes nothing must not show in the published status.
  v1::NetworkContext office;
  office.set_kind(v1::INTERFACE_KIND_ETHERNET);
  office.set_name("Office");
  rig.engine->set_network_context(office);
  auto latest = watch->latest();
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->SerializeAsString(), published.SerializeAsString());
  EXPECT_FALSE(latest->has_network());
  EXPECT_TRUE(rig.engine->proto_status().has_network());
  EXPECT_EQ(watch->latest(), latest) << "built once per publication";
  rig.run("tick echo=33");
  EXPECT_EQ(watch->latest()->network().name(), "Office");

  // The backlog, read after the fact: numbered and stamped in order, the
  // ticks' figures those of their moment.
  const auto events = rig.engine->events_since(0);
  std::vector<const v1::Event*> ticks;
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].seq, i + 1);
    EXPECT_EQ(events[i].event->seq(), i + 1);
    EXPECT_EQ(events[i].event->severity(), v1::SEVERITY_INFO);
    if (events[i].event->has_measurement_tick()) ticks.push_back(events[i].event.get());
  }
  ASSERT_EQ(ticks.size(), 5u);
  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i]->measurement_tick().measurement().ts(), rig.tick_times[i]);
    EXPECT_EQ(ticks[i]->ts(), rig.tick_times[i]);
  }
  EXPECT_FLOAT_EQ(ticks[0]->measurement_tick().measurement().latency_ms(), 31.0f);
  EXPECT_FLOAT_EQ(ticks[3]->measurement_tick().measurement().latency_ms(), 31.5f);
  // A subscriber that comes later replays the same events.
  auto sub = rig.engine->event_log()->subscribe(0);
  for (const auto& e : events) {
    auto next = sub->try_next();
    ASSERT_EQ(next.kind, Subscription::Next::Kind::Event);
    EXPECT_EQ(next.event.event->SerializeAsString(), e.event->SerializeAsString());
  }
}
