#include "qt/live/live_status.h"

#include <gtest/gtest.h>

#include "qt/testing/engine_rig.h"
#include "qt/testing/live_samples.h"

namespace app::qt {
namespace {

using namespace std::chrono_literals;
using link::ConnectionLink;
namespace cmd = link::command;

using FakeClient = app::testing::FakeServiceClient;
using Rig = testing::EngineRig;
using testing::session;
using testing::status;

TEST(LiveStatus, StatusSaysWhenItIsNotTheServicesOwn) {
  Rig rig;
  int changes = 0;
  QObject::connect(&rig.model->live(), &LiveStatus::statusChanged, [&] { ++changes; });
  EXPECT_EQ(rig.model->live().status().source, StatusSource::connecting);
  rig.connect();
  rig.linkUp();
  EXPECT_EQ(rig.model->live().status().source, StatusSource::connecting) << "linked, but nothing sent yet";

  // A fake service status built on the initial one: what arrives over the
  // link is the service's, whatever it carried.
  rig.client->onStatus(status(1000), false);
  EXPECT_EQ(rig.model->live().status().source, StatusSource::service);
  EXPECT_TRUE(rig.model->live().status().isMeasured());

  // The link goes: the figures held are no longer the network's.
  changes = 0;
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  EXPECT_EQ(rig.model->live().status().source, StatusSource::connecting);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(rig.model->live().status().uptimeMs, 1000u) << "the rest is kept";

  // The supervisor saw the service exit: the reason replaces "connecting".
  rig.model->live().serviceStopped("[zr-daemon] cannot open database: disk I/O error");
  EXPECT_EQ(rig.model->live().status().source, StatusSource::serviceDown);
  EXPECT_EQ(rig.model->live().status().sourceReason, "[zr-daemon] cannot open database: disk I/O error");
  // Relaunched and exiting again: the reason stays shown, with the newest line.
  rig.model->live().serviceStarted();
  EXPECT_EQ(rig.model->live().status().source, StatusSource::serviceDown);
  rig.model->live().serviceStopped("[zr-daemon] cannot open database: disk full");
  EXPECT_EQ(rig.model->live().status().sourceReason, "[zr-daemon] cannot open database: disk full");

  // A status arrives: the service runs.
  rig.linkUp();
  rig.client->onStatus(status(500), false);
  EXPECT_EQ(rig.model->live().status().source, StatusSource::service);
  EXPECT_EQ(rig.model->live().status().sourceReason, "");
}

// A service started by hand answers while ours cannot start (missing, or
// another instance holds the lock): its statuses stand, and the reason
// shows only once that link is lost too.
TEST(LiveStatus, AStopWhileAnotherServiceAnswersWaitsForTheLink) {
  Rig rig;
  rig.connect();
  rig.model->live().serviceStopped("zr-daemon was not found next to Korvanelle");
  EXPECT_EQ(rig.model->live().status().source, StatusSource::serviceDown);
  rig.linkUp();
  rig.client->onStatus(status(1000), false);
  EXPECT_EQ(rig.model->live().status().source, StatusSource::service);
  rig.model->live().serviceStopped("zr-daemon was not found next to Korvanelle");
  EXPECT_EQ(rig.model->live().status().source, StatusSource::service) << "statuses still arrive";
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  EXPECT_EQ(rig.model->live().status().source, StatusSource::serviceDown);
  EXPECT_EQ(rig.model->live().status().sourceReason, "zr-daemon was not found next to Korvanelle");
}

TEST(LiveStatus, LinkChangesLogRefetchAndRecordTheGap) {
  Rig rig;
  rig.connect();
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::down);
  EXPECT_EQ(rig.log(), (std::vector<std::string>{"[link: reconnecting]", "[link: down]"}));
  EXPECT_TRUE(rig.client->incidentFetches.empty());
  rig.client->onLinkChange(ConnectionLink::connected);
  rig.client->onLinkChange(ConnectionLink::connected);
  EXPECT_EQ(rig.client->incidentFetches.size(), 1u);
  EXPECT_EQ(rig.client->sessionFetches.size(), 1u);
  EXPECT_EQ(rig.model->live().link(), ConnectionLink::connected);

  // Every reconnect hands the service what it keeps only in memory.
  rig.network->onChange(NetworkContextInfo{NetworkContextInfo::Kind::wifi, "Home", false, -60});
  rig.watcher->onTarget("Server", "203.0.113.3", 3074);
  rig.client->sent.clear();
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::connected);
  EXPECT_EQ(rig.client->sentOf<cmd::SetNetworkContext>().size(), 1u);
  ASSERT_EQ(rig.client->sentOf<cmd::SetServerTarget>().size(), 1u);
  EXPECT_EQ(rig.client->sentOf<cmd::SetServerTarget>()[0].port, 3074u);

  // A gap that starts without an incident: stale backlog statuses with one
  // replace the status silently; the first fresh one announces it once.
  rig.client->onStatus(status(1000), false);
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::connected);
  rig.client->onStatus(status(2000, true, "ISP trouble"), true);
  EXPECT_TRUE(rig.model->live().status().incidentActive);
  EXPECT_TRUE(rig.notices.empty());
  rig.client->onStatus(status(3000, true, "ISP trouble"), false);
  rig.client->onStatus(status(4000, true, "ISP trouble"), false);
  ASSERT_EQ(rig.notices.size(), 1u);
  EXPECT_EQ(rig.notices[0], std::make_tuple(true, std::string("ISP trouble"), false));
}

// Quit during an outage, start again on a healthy line: the new service
// reports the incident it stored as open, then closes it. The first status
// is where the network stands, not a change: no "trouble" notice, and so
// (the notification manager announces a recovery only after its incident)
// no "recovered" one either. A later incident is announced as ever.
TEST(LiveStatus, TheFirstStatusAfterStartAnnouncesNothing) {
  Rig rig;
  rig.connect();
  rig.linkUp();
  rig.client->onStatus(status(300, true, "Monitoring controls are healthy."), false);
  EXPECT_TRUE(rig.model->live().status().incidentActive);
  EXPECT_TRUE(rig.notices.empty());
  rig.client->onStatus(status(900, false, "Monitoring controls are healthy."), false);
  ASSERT_EQ(rig.notices.size(), 1u) << "the rule reports the end; the manager drops it";
  EXPECT_FALSE(std::get<0>(rig.notices[0]));

  rig.notices.clear();
  rig.client->onStatus(status(5000, true, "ISP trouble"), false);
  ASSERT_EQ(rig.notices.size(), 1u);
  EXPECT_EQ(rig.notices[0], std::make_tuple(true, std::string("ISP trouble"), false));
}

TEST(LiveStatus, SamplesCarryTheWallClockAndTheDisplayedState) {
  Rig rig;
  rig.connect();
  Status down = status(1000);
  down.netState = NetworkStateKind::down;
  rig.client->onStatus(down, false);
  rig.clock.wall = 5'000'000;
  rig.client->onMeasurement(21.5);
  ASSERT_EQ(rig.model->live().latencyBuffer().size(), 1u);
  EXPECT_EQ(rig.model->live().latencyBuffer()[0].ts, 5'000'000u);
  EXPECT_EQ(rig.model->live().latencyBuffer()[0].state, ConnectionState::incident);

  Status leg = status(2000);
  leg.serverPresent = true;
  leg.serverMetrics.latencyMs = 40;
  leg.serverState = ConnectionState::degraded;
  rig.client->onStatus(leg, false);
  leg.serverMetrics.latencyMs.reset();
  rig.client->onStatus(leg, false);  // keeps the buffer
  ASSERT_EQ(rig.model->live().serverLatencyBuffer().size(), 1u);
  EXPECT_EQ(rig.model->live().serverLatencyBuffer()[0].value, 40);
  EXPECT_EQ(rig.model->live().serverLatencyBuffer()[0].state, ConnectionState::degraded);
  rig.client->onStatus(status(3000), false);
  EXPECT_TRUE(rig.model->live().serverLatencyBuffer().empty());
}

// The link comes up and answers the incident fetch that comes with it.
void linkUpWith(Rig& rig, std::vector<Incident> first) {
  rig.connect();
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::connected);
  FakeClient::pop(rig.client->incidentFetches, std::move(first));
}

TEST(LiveStatus, ListFetchesMergeAndAFailureKeepsTheList) {
  Rig rig;
  Incident a, b;
  a.id = "a";
  b.id = "b";
  linkUpWith(rig, {a, b});
  ASSERT_EQ(rig.model->live().incidents().size(), 2u);

  rig.model->live().watchIncidents(true);
  rig.client->onIncidentActivity();
  rig.client->onIncidentActivity();  // in flight: one follows
  rig.client->onIncidentActivity();
  ASSERT_EQ(rig.client->incidentFetches.size(), 1u);
  FakeClient::pop(rig.client->incidentFetches, std::nullopt);
  EXPECT_EQ(rig.model->live().incidents().size(), 2u);  // kept
  ASSERT_EQ(rig.client->incidentFetches.size(), 1u);
  FakeClient::pop(rig.client->incidentFetches, std::vector<Incident>{a});
  EXPECT_TRUE(rig.client->incidentFetches.empty());
  EXPECT_EQ(rig.model->live().incidents().size(), 1u);

  rig.model->live().clearHistory();
  EXPECT_TRUE(rig.model->live().incidents().empty());
  EXPECT_EQ(rig.client->sentOf<cmd::ClearHistory>().size(), 1u);
}

// A view is any object sent Show and Hide; it may go while shown.
TEST(LiveStatus, IncidentActivityFetchesOnlyWhileAViewShowsTheList) {
  Rig rig;
  Incident a, b;
  a.id = "a";
  b.id = "b";
  linkUpWith(rig, {a});
  LiveStatus& live = rig.model->live();
  auto send = [](QObject* view, QEvent::Type type) {
    QEvent e(type);
    QCoreApplication::sendEvent(view, &e);
  };

  rig.client->onIncidentActivity();
  rig.client->onIncidentActivity();
  EXPECT_TRUE(rig.client->incidentFetches.empty()) << "nobody looks";
  auto* view = new QObject;
  live.watchIncidentsWhileShown(view, false);
  EXPECT_TRUE(rig.client->incidentFetches.empty()) << "not on screen yet";
  send(view, QEvent::Show);
  ASSERT_EQ(rig.client->incidentFetches.size(), 1u) << "the list changed while nobody looked";
  FakeClient::pop(rig.client->incidentFetches, std::vector<Incident>{a, b});
  EXPECT_EQ(live.incidents().size(), 2u);

  rig.client->onIncidentActivity();
  ASSERT_EQ(rig.client->incidentFetches.size(), 1u) << "shown: follows the service";
  FakeClient::pop(rig.client->incidentFetches, std::nullopt);  // failed
  send(view, QEvent::Hide);
  send(view, QEvent::Show);
  ASSERT_EQ(rig.client->incidentFetches.size(), 1u) << "a failed fetch is tried again for the view";
  FakeClient::pop(rig.client->incidentFetches, std::vector<Incident>{b});
  send(view, QEvent::Hide);
  send(view, QEvent::Show);
  EXPECT_TRUE(rig.client->incidentFetches.empty()) << "current: nothing to fetch";

  delete view;  // gone while shown
  rig.client->onIncidentActivity();
  EXPECT_TRUE(rig.client->incidentFetches.empty());
  // The link coming back always fetches: the first view must not open on
  // an empty list.
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::connected);
  EXPECT_EQ(rig.client->incidentFetches.size(), 1u);
}

TEST(LiveStatus, WatchdogMarksStaleRestartsAndRestsWhilePaused) {
  struct Case {
    double intervalMs;
    int staleAt, restartAt;  // seconds of silence
  } cases[] = {{200, 8, 30}, {5000, 20, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.intervalMs);
    Rig rig;
    rig.model->settings().setPingIntervalMs(c.intervalMs);
    rig.connect();
    int elapsed = 0;
    auto checkUntil = [&](int s) {
      while (elapsed < s) {
        elapsed += 2;
        rig.clock.steady += 2s;
        rig.clock.wall += 2000;
        rig.model->live().checkForStall();
      }
    };
    checkUntil(c.staleAt - 2);
    EXPECT_EQ(rig.model->live().link(), ConnectionLink::connected);
    checkUntil(c.staleAt);
    EXPECT_EQ(rig.model->live().link(), ConnectionLink::reconnecting);
    EXPECT_TRUE(rig.logged("[watchdog] no ticks for " + std::to_string(c.staleAt) + "s — marking stale"));
    checkUntil(c.restartAt - 2);
    EXPECT_EQ(rig.restarts, 0);
    checkUntil(c.restartAt);
    EXPECT_EQ(rig.restarts, 1);
    rig.client->onMeasurement(20);
    EXPECT_EQ(rig.model->live().link(), ConnectionLink::connected);
    EXPECT_TRUE(rig.logged("[watchdog] ticks resumed — connected"));

    // Paused for twice the restart limit: nothing judged; resuming restarts
    // the clock.
    rig.model->live().pauseMonitoring();
    checkUntil(elapsed + 2 * c.restartAt);
    EXPECT_EQ(rig.restarts, 1);
    EXPECT_EQ(rig.model->live().link(), ConnectionLink::connected);
    rig.model->live().resumeMonitoring();
    checkUntil(elapsed + c.staleAt - 2);
    EXPECT_EQ(rig.model->live().link(), ConnectionLink::connected);
    EXPECT_EQ(rig.client->sentOf<cmd::PauseMonitoring>().size(), 1u);
    EXPECT_EQ(rig.client->sentOf<cmd::ResumeMonitoring>().size(), 1u);
  }
}

// The watchdog's timer sleeps while ticks flow: it wakes at the stale
// limit of the latest tick, then at the checks' pace once a stall began.
TEST(LiveStatus, WatchdogTimerWaitsForTheLimitWhileTicksFlow) {
  Rig rig({}, 2s);
  rig.connect();
  LiveStatus& live = rig.model->live();
  EXPECT_EQ(live.watchdogWait(), 8000ms);
  rig.clock.steady += 7s;
  rig.client->onMeasurement(20);
  rig.clock.steady += 1s;
  live.watchdogDue();  // nothing to decide: 7 s left of the tick's limit
  EXPECT_EQ(live.link(), ConnectionLink::connected);
  EXPECT_EQ(live.watchdogWait(), 7000ms);
  rig.clock.steady += 7s;
  live.watchdogDue();
  EXPECT_EQ(live.link(), ConnectionLink::reconnecting);
  EXPECT_EQ(live.watchdogWait(), 2000ms);

  rig.client->onMeasurement(20);
  live.pauseMonitoring();
  rig.clock.steady += 1h;
  live.watchdogDue();  // nothing judged while paused
  EXPECT_EQ(live.link(), ConnectionLink::connected);
  EXPECT_EQ(live.watchdogWait(), 8000ms);
}

TEST(LiveStatus, WatchdogIgnoresWallClockJumps) {
  Rig rig;
  rig.connect();
  rig.clock.wall += 3'600'000;  // the wall clock jumps (or the machine slept)
  rig.clock.steady += 2s;
  rig.model->live().checkForStall();
  EXPECT_EQ(rig.restarts, 0);
  EXPECT_EQ(rig.model->live().link(), ConnectionLink::connected);
}

TEST(LiveStatus, ClearHistoryRefetchesBothListsOnceTheServiceCleared) {
  Rig rig;
  rig.connect();
  rig.linkUp({session("s1", "com.example.a", 1000)});
  ASSERT_EQ(rig.model->live().sessions().size(), 1u);
  rig.model->live().clearHistory();
  EXPECT_TRUE(rig.model->live().incidents().empty());
  EXPECT_TRUE(rig.client->sessionFetches.empty());
  rig.client->answer<cmd::ClearHistory>(false);
  EXPECT_TRUE(rig.client->sessionFetches.empty());
  EXPECT_TRUE(rig.client->incidentFetches.empty());

  rig.model->live().clearHistory();
  rig.client->answer<cmd::ClearHistory>(true);
  FakeClient::pop(rig.client->sessionFetches, std::vector<SessionSummary>{});
  FakeClient::pop(rig.client->incidentFetches, std::vector<Incident>{});
  EXPECT_TRUE(rig.model->live().sessions().empty());
}

TEST(LiveStatus, AwaitedQueriesYieldNothingWithoutClientAndDropForAGoneContext) {
  Rig rig;
  QObject context;
  bool answered = false;
  std::optional<IncidentDetail> got{IncidentDetail{}};
  rig.model->live().incidentDetail("incident-1", &context, [&](std::optional<IncidentDetail> d) {
    answered = true;
    got = std::move(d);
  });
  EXPECT_TRUE(testing::spinUntil([&] { return answered; }));
  EXPECT_FALSE(got.has_value());

  rig.connect();
  auto gone = std::make_unique<QObject>();
  bool called = false;
  rig.model->live().incidentDetail("incident-1", gone.get(), [&](std::optional<IncidentDetail>) { called = true; });
  gone.reset();
  FakeClient::pop(rig.client->incidentDetails, IncidentDetail{});
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace app::qt
