// The monitoring loop with the engine and the real probes, driven through
// the lab's failures: an upstream outage and its recovery, a lost default
// route and random loss. Nothing here asserts an upper bound on timing (the
// machine may be loaded); the cadences are measured by tests/lab/loop-scenario.
#include "lab.h"

#include <errno.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "pathtrace/hops.h"
#include "pathtrace/runtime_tasks.h"
#include "probe/gateway.h"
#include "probe/icmp_probe.h"
#include "probe/probe_loop.h"
#include "runtime/runtime.h"
#include "wait_until.h"

using namespace std::chrono_literals;
using korvanelle::v1::ConnectionState;
using korvanelle::v1::Culprit;

namespace {

// One unpaused tick and the status it published.
struct Seen {
  zr::probe::LoopTick tick;
  korvanelle::v1::Status status;
};

// Keeps what the store writer is asked to write about incidents.
class IncidentStore final : public zr::engine::Store {
 public:
  struct Row {
    std::string id;
    bool closed;
    std::string verdict;
  };

  zr::util::Status upsert_incident(const zr::incident::Incident& i,
                               const korvanelle::v1::NetworkContext*) override {
    std::lock_guard lock(mu);
    rows.push_back({i.id, i.end_ts.has_value(), i.verdict});
    return {};
  }
  zr::util::Status insert_samples(const std::vector<zr::engine::Sample>&) override { return {}; }
  zr::util::Status set_path_trace(const std::string& id, const std::string& text) override {
    std::lock_guard lock(mu);
    traces.emplace_back(id, text);
    return {};
  }
  zr::util::Status clear_history() override { return {}; }

  std::mutex mu;
  std::vector<Row> rows;
  std::vector<std::pair<std::string, std::string>> traces;
};

class LoopLab : public lab::LabTest {
 protected:
  void SetUp() override {
    lab::LabTest::SetUp();
    if (IsSkipped()) return;
    zr::engine::EngineDeps deps;
    deps.probe = std::make_shared<zr::probe::IcmpProbe>(rt, zr::probe::discover_gateway());
    deps.store = store;
    deps.tasks = std::make_shared<zr::pathtrace::RuntimeTasks>(rt);
    deps.log = [](std::string_view) {};
    engine = std::make_shared<zr::engine::Engine>(std::move(deps));
    auto settings = std::make_shared<zr::engine::RuntimeSettings>(200, 0);
    zr::probe::spawn_probe_loop(rt, settings, engine, [this](const zr::probe::LoopTick& t) {
      auto status = engine->status_watch()->latest();
      std::lock_guard lock(mu);
      seen.push_back({t, status ? *status : korvanelle::v1::Status{}});
      cv.notify_all();
    });
  }
  void TearDown() override {
    rt.stop();
    rt.join();
    lab::LabTest::TearDown();
  }

  // Waits (up to `limit`) until `done` holds over the ticks seen so far
  // (at least one); returns their number then, or 0 when the wait ran out.
  size_t wait_ticks(const std::function<bool(const std::vector<Seen>&)>& done,
                    std::chrono::milliseconds limit = testwait::kGenerous) {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, limit, [&] { return !seen.empty() && done(seen); })) return 0;
    return seen.size();
  }
  std::vector<Seen> ticks() {
    std::lock_guard lock(mu);
    return seen;
  }
  // Waits for a store write that `match` accepts.
  bool wait_store(const std::function<bool()>& match) {
    return testwait::until([&] {
      std::lock_guard lock(store->mu);
      return match();
    });
  }

  zr::runtime::Runtime rt;
  std::shared_ptr<IncidentStore> store = std::make_shared<IncidentStore>();
  std::shared_ptr<zr::engine::Engine> engine;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Seen> seen;
};

bool no_internet(const Seen& s) { return s.tick.probed.reach.controls_up == 0; }

}  // namespace

TEST_F(LoopLab, OutageOpensAnIncidentWithItsTraceAndRecoveryClosesIt) {
  ASSERT_GT(wait_ticks([](const auto& s) { return s.size() >= 5; }), 0u);
  for (const auto& s : ticks()) {
    EXPECT_EQ(s.tick.probed.echo.outcome, zr::model::EchoStatus::Reply);
    EXPECT_EQ(s.tick.probed.reach.controls_up, 2);
    EXPECT_EQ(s.tick.next_period_ms, 200u);
    EXPECT_EQ(s.status.state(), ConnectionState::CONNECTION_STATE_HEALTHY);
  }

  // Upstream cut: the router still answers, the controls do not.
  const size_t cut_at = ticks().size();
  ASSERT_EQ(lab::verb("cut"), 0);
  const size_t opened = wait_ticks([](const auto& s) { return s.back().status.incident_active(); });
  ASSERT_GT(opened, 0u);
  // The silence, once it has lasted its span, is named the ISP's.
  const size_t named = wait_ticks([](const auto& s) {
    return s.back().status.verdict().culprit() == Culprit::CULPRIT_ISP_OR_UPSTREAM;
  });
  ASSERT_GT(named, 0u);
  ASSERT_EQ(lab::verb("restore"), 0);
  const size_t restored_at = ticks().size();

  auto t = ticks();
  const size_t opened_at = opened - 1;
  const std::string isp =
      "Likely ISP or upstream issue \xe2\x80\x94 your router responds, but all 2 "
      "independent internet controls are unreachable.";
  size_t bad = 0;
  for (size_t i = cut_at; i < named; ++i) {
    if (!no_internet(t[i])) continue;
    if (i <= opened_at) ++bad;
    const auto& r = t[i].tick.probed.reach;
    EXPECT_TRUE(r.router_reachable) << "tick " << i;
    EXPECT_EQ(t[i].tick.probed.echo.outcome, zr::model::EchoStatus::NoReply) << "tick " << i;
    // The internet counts as unreachable once its silence has lasted a
    // span; the first silent ticks read as loss, never as the home network.
    const auto& v = t[i].status.verdict();
    if (v.text() != isp) {
      EXPECT_EQ(v.text().rfind("Connection is losing ", 0), 0u) << "tick " << i << ": " << v.text();
      EXPECT_NE(v.culprit(), Culprit::CULPRIT_LOCAL) << "tick " << i;
    }
    // A tick whose echoes wait out their whole wait does not hold the next
    // one back: the cadence stays the period's (a tick that waited would
    // leave a gap of the wait, 2 s).
    if (i > cut_at && no_internet(t[i - 1])) {
      EXPECT_LT(t[i].tick.started - t[i - 1].tick.started, 1s) << "tick " << i;
    }
  }
  EXPECT_EQ(bad, 5u);  // the incident opens on the fifth bad tick
  EXPECT_EQ(t[named - 1].status.verdict().text(), isp);
  EXPECT_EQ(t[opened_at].tick.next_period_ms, 100u);

  std::string id;
  ASSERT_TRUE(wait_store([&] {
    for (const auto& r : store->rows) {
      if (!r.closed) id = r.id;
    }
    return !id.empty();
  }));
  // The trace started on the outage's first bad tick: the router's "no
  // route" report ends it at the router, unless the upstream was back by
  // then and it got through to the target.
  std::string trace;
  ASSERT_TRUE(wait_store([&] {
    for (const auto& [tid, text] : store->traces) {
      if (tid == id) trace = text;
    }
    return !trace.empty();
  }));
  auto hops = zr::pathtrace::parse_hops(trace);
  ASSERT_FALSE(hops.empty()) << trace;
  const auto last = zr::pathtrace::format_ipv4(hops.back().addr.value_or(zr::pathtrace::Ipv4{}));
  if (hops.back().reached) {
    EXPECT_EQ(last, lab::kTarget) << trace;
  } else {
    // The router's reports are rate-limited, and the outage's own echoes
    // draw on them too: a hop may go unanswered, but none beyond the
    // router answers, and a report that ends it is the router's.
    for (const auto& h : hops) {
      if (h.addr) {
        EXPECT_EQ(zr::pathtrace::format_ipv4(*h.addr), lab::kRouter) << trace;
      }
    }
    if (hops.back().unreachable) {
      EXPECT_EQ(last, lab::kRouter) << trace;
    }
  }

  // Recovery: faster ticks while the state is not healthy, the incident
  // closed on the eighth clear tick in a row, then the configured interval.
  ASSERT_GT(wait_ticks([&](const auto& s) {
              return s.size() > restored_at && !s.back().status.incident_active() &&
                     s.back().tick.next_period_ms == 200;
            }),
            0u);
  t = ticks();
  // Ticks with the internet back are counted from the tick that opened the
  // incident, as the loop reported it: the upstream may come back before
  // the restore command returns to this test. While the incident is open
  // the status shows it, whatever the tick alone reads.
  size_t back_run = 0, closed_at = 0;
  for (size_t i = opened_at; i < t.size() && !closed_at; ++i) {
    back_run = no_internet(t[i]) ? 0 : back_run + 1;
    if (!t[i].status.incident_active()) {
      closed_at = i;
    } else {
      EXPECT_EQ(t[i].status.state(), ConnectionState::CONNECTION_STATE_INCIDENT) << "tick " << i;
    }
  }
  ASSERT_GT(closed_at, 0u);
  EXPECT_NE(t[closed_at].status.state(), ConnectionState::CONNECTION_STATE_INCIDENT);
  EXPECT_GE(back_run, 8u);  // closed on the eighth clear tick at the soonest
  for (size_t i = opened_at; i < t.size(); ++i) {
    if (t[i].tick.state && *t[i].tick.state != zr::netmon::NetworkState::Healthy) {
      EXPECT_EQ(t[i].tick.next_period_ms, 100u) << "tick " << i;
    }
  }
  EXPECT_TRUE(wait_store([&] {
    for (const auto& r : store->rows) {
      if (r.id == id && r.closed) return true;
    }
    return false;
  }));
  bool healthy_event = false;
  for (const auto& e : engine->event_log()->since(0)) healthy_event |= e.event->has_network_healthy();
  EXPECT_TRUE(healthy_event);
}

TEST_F(LoopLab, LostRouteIsLinkDownAndRandomLossMakesTicksFaster) {
  ASSERT_GT(wait_ticks([](const auto& s) { return s.size() >= 3; }), 0u);

  // Without a default route the echo cannot even be sent; once the cached
  // gateway is looked up again (at most 5 s later) there is none, and the
  // verdict blames the local network.
  // Ticks sent before the route went are still answered or waited for
  // after it (a loaded machine may have several in flight): only the ticks
  // started once the verb returned must fail at the send.
  ASSERT_EQ(lab::verb("noroute"), 0);
  const auto route_gone = std::chrono::steady_clock::now();
  const size_t lost = wait_ticks([&](const auto& s) {
    return s.back().tick.started > route_gone && !s.back().tick.probed.reach.router_reachable;
  });
  ASSERT_GT(lost, 0u);
  auto t = ticks();
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].tick.started <= route_gone) continue;
    EXPECT_EQ(t[i].tick.probed.echo.outcome, zr::model::EchoStatus::SendFailed) << "tick " << i;
    EXPECT_EQ(t[i].tick.probed.echo.value, static_cast<uint32_t>(ENETUNREACH)) << "tick " << i;
  }
  // The router counts as unreachable once no gateway has been known for a
  // span of ticks: then the home network is named.
  const size_t local = wait_ticks([&](const auto& s) {
    return s.size() >= lost && s.back().status.verdict().culprit() == Culprit::CULPRIT_LOCAL;
  });
  ASSERT_GT(local, 0u);
  t = ticks();
  EXPECT_FALSE(t[local - 1].tick.probed.reach.router_reachable);
  EXPECT_EQ(t[local - 1].tick.next_period_ms, 100u);
  bool link_down = false;
  for (const auto& e : engine->event_log()->since(0)) {
    link_down |= e.event->has_netmon_event() &&
                 e.event->netmon_event().kind() == korvanelle::v1::NetmonEvent::KIND_LINK_DOWN;
  }
  EXPECT_TRUE(link_down);

  // Back to healthy, then random loss: the state turns unstable and the
  // loop ticks every 100 ms while it is.
  ASSERT_EQ(lab::verb("restore"), 0);
  ASSERT_GT(wait_ticks([](const auto& s) {
              return s.back().tick.state == zr::netmon::NetworkState::Healthy &&
                     s.back().tick.next_period_ms == 200;
            }),
            0u);
  ASSERT_EQ(lab::verb("loss 40"), 0);
  const size_t unstable = wait_ticks([](const auto& s) {
    return s.back().tick.state == zr::netmon::NetworkState::Unstable;
  });
  ASSERT_GT(unstable, 0u);
  EXPECT_EQ(ticks()[unstable - 1].tick.next_period_ms, 100u);
}
