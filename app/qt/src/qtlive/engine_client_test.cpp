/*
 * Drives a whole EngineClient through a rig of fakes: a service client that holds requests until
 * the test answers them, and a watcher, network source, preference store and clock that the test
 * moves by hand. Events go in through the callbacks the model has set on the fakes; results are
 * read from the model's parts, the recorded commands and the rig's logs. There is no client before
 * connect(), so a test connects before it uses rig.client. The order in which a test answers is
 * often the very thing it checks, and work the model leaves to the event loop is awaited with
 * spinUntil().
 */
#include "qtlive/engine_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "qttesting/engine_rig.h"

namespace app::qt {
namespace {

using namespace std::chrono_literals;
using link::ConnectionLink;
namespace cmd = link::command;
namespace pb = ::korvanelle::v1;

using FakeClient = app::testing::FakeServiceClient;
using Rig = testing::EngineRig;

// Built on the initial status, with an uptime of the test's choice: uptimes that rise read as one
// running service, one that falls reads as a restart.
Status status(uint64_t uptime, bool incident = false, std::string verdict = "v") {
  Status s = Status::initial();
  s.uptimeMs = uptime;
  s.incidentActive = incident;
  s.verdict.text = std::move(verdict);
  return s;
}

// The recap tests give the same bundle ID here and to session(), so that the detected app and the
// listed session belong together.
RealtimeDetection detection(std::string bundle, std::string label) {
  RealtimeDetection d;
  d.bundleID = std::move(bundle);
  d.label = std::move(label);
  d.kind = RealtimeDetection::ActivityKind::game;
  d.confidence = RealtimeDetection::Confidence::high;
  return d;
}

// Without an `end` the session is still open; the recap tests expect an announcement only once it
// has one.
SessionSummary session(std::string id, std::string bundle, std::optional<uint64_t> end,
                       int64_t score = 80) {
  SessionSummary s;
  s.id = std::move(id);
  s.bundleID = std::move(bundle);
  s.endTs = end;
  s.enoughData = true;
  s.score = score;
  return s;
}

TEST(EngineClient, CreationLoadsPreferencesAndNothingIsSentBeforeConnect) {
  Rig rig({{"overlay.size", "Compact"}, {"menuBar.showPing", "false"}});
  // Creation writes back what it had to convert: the size in lower case, and the metric "none" for
  // a stored showPing of false. A key that was absent and needs no conversion, such as the overlay
  // position, stays absent.
  EXPECT_EQ(rig.store->values["overlay.size"], "compact");
  EXPECT_EQ(rig.store->values["menuBar.metric"], "none");
  EXPECT_EQ(rig.store->values.count("overlay.positionX"), 0u);
  // The link reads connected although there is no client yet; it is the verdict text that tells
  // the user nothing has been measured.
  EXPECT_EQ(rig.model->live().link(), ConnectionLink::connected);
  EXPECT_EQ(rig.model->live().status().verdict.text, "Getting a baseline…");

  // Calls made before connect() must work without a client: pausing changes the held status at
  // once, and none of the three calls creates a client or starts the watcher.
  rig.model->live().pauseMonitoring();
  EXPECT_TRUE(rig.model->live().status().monitoringPaused);
  rig.model->realtime().markLagNow();
  rig.model->settings().updateMonitoring();
  EXPECT_EQ(rig.client, nullptr);
  EXPECT_EQ(rig.watcher->starts, 0);

  rig.model->connect();
  FakeClient* first = rig.client;
  // A second connect() must change nothing: the client stays the same object and each part has
  // been started once.
  rig.model->connect();
  // Gives work that connect() left to the event loop its turn before the starts are counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.client, first);
  EXPECT_EQ(rig.client->starts, 1);
  EXPECT_EQ(rig.watcher->starts, 1);
  EXPECT_EQ(rig.network->starts, 1);
  // The watcher's first report reached the service as "no session".
  auto updates = rig.client->sentOf<cmd::SetRealtimeSession>();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_FALSE(updates[0].detection.has_value());
  EXPECT_EQ(rig.client->configFetches.size(), 1u);
}

// Where the held status comes from, over a life of the service: nothing yet,
// the service's own, lost with the link, and stopped with its reason. Each
// change reaches the views as a status change.
TEST(EngineClient, StatusSaysWhenItIsNotTheServicesOwn) {
  // The source starts as connecting, and a link alone does not change that: the first status that
  // arrives does.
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
  // The uptime of 500 is below the 1000 held before, as after a real relaunch. The status still
  // counts as the service's own, and its arrival clears the reason.
  rig.client->onStatus(status(500), false);
  EXPECT_EQ(rig.model->live().status().source, StatusSource::service);
  EXPECT_EQ(rig.model->live().status().sourceReason, "");
}

// A service started by hand answers while ours cannot start (missing, or
// another instance holds the lock): its statuses stand, and the reason
// shows only once that link is lost too.
TEST(EngineClient, AStopWhileAnotherServiceAnswersWaitsForTheLink) {
  Rig rig;
  rig.connect();
  rig.model->live().serviceStopped("zr-daemon was not found next to Korvanelle");
  // No status has arrived yet, so the reason shows at once, unlike after the second stop below.
  EXPECT_EQ(rig.model->live().status().source, StatusSource::serviceDown);
  rig.linkUp();
  rig.client->onStatus(status(1000), false);
  EXPECT_EQ(rig.model->live().status().source, StatusSource::service);
  rig.model->live().serviceStopped("zr-daemon was not found next to Korvanelle");
  EXPECT_EQ(rig.model->live().status().source, StatusSource::service) << "statuses still arrive";
  // Nothing reports the stop again here: the reason comes from the earlier call, which the model
  // kept while statuses were still arriving.
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  EXPECT_EQ(rig.model->live().status().source, StatusSource::serviceDown);
  EXPECT_EQ(rig.model->live().status().sourceReason, "zr-daemon was not found next to Korvanelle");
}

TEST(EngineClient, LinkChangesLogRefetchAndRecordTheGap) {
  Rig rig;
  rig.connect();
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  // A repeated state is no change: three calls give two log lines.
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::down);
  EXPECT_EQ(rig.log(), (std::vector<std::string>{"[link: reconnecting]", "[link: down]"}));
  // Lists are not asked for while the link is down; the fetches wait for the connection.
  EXPECT_TRUE(rig.client->incidentFetches.empty());
  rig.client->onLinkChange(ConnectionLink::connected);
  // The second "connected" changes nothing either, so there is one fetch of each list and not two.
  rig.client->onLinkChange(ConnectionLink::connected);
  EXPECT_EQ(rig.client->incidentFetches.size(), 1u);
  EXPECT_EQ(rig.client->sessionFetches.size(), 1u);
  EXPECT_EQ(rig.model->live().link(), ConnectionLink::connected);

  // Every reconnect hands the service what it keeps only in memory.
  rig.network->onChange(NetworkContextInfo{NetworkContextInfo::Kind::wifi, "Home", false, -60});
  rig.watcher->onTarget("Server", "203.0.113.3", 3074);
  // The context and the target were already sent when they changed. Emptying the record leaves
  // only what the reconnect sends.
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
  // The last argument marks a status as stale. The uptimes keep rising through these calls, since
  // a fall would be taken for a restart, after which nothing is announced.
  rig.client->onStatus(status(2000, true, "ISP trouble"), true);
  EXPECT_TRUE(rig.model->live().status().incidentActive);
  EXPECT_TRUE(rig.notices.empty());
  // The first fresh status shows an incident that the gap began without, so it is announced. The
  // next one carries the same incident and adds no second notice.
  rig.client->onStatus(status(3000, true, "ISP trouble"), false);
  rig.client->onStatus(status(4000, true, "ISP trouble"), false);
  ASSERT_EQ(rig.notices.size(), 1u);
  EXPECT_EQ(rig.notices[0], std::make_tuple(true, std::string("ISP trouble"), false));
}

TEST(EngineClient, ServiceRestartSeenInUptimeSendsContextAndEndpointAgain) {
  Rig rig;
  rig.connect();
  rig.network->onChange(NetworkContextInfo{NetworkContextInfo::Kind::ethernet, "Ethernet", false});
  rig.watcher->onTarget("Server", "203.0.113.3", 3074);
  rig.client->onStatus(status(60'000), false);
  // Display-equal: the held status keeps uptime 60,000, the latest raw one
  // is 61,000 and the restart below must be seen against it.
  rig.client->onStatus(status(61'000), false);
  // Counted before the restart, because both were already sent once when they were first reported.
  const size_t contexts = rig.client->sentOf<cmd::SetNetworkContext>().size();
  const size_t targets = rig.client->sentOf<cmd::SetServerTarget>().size();
  // The uptime falls from 61,000 to 2,000 while the link stays up, so the uptime is the only sign
  // of the restart. The incident in this status is there to show that no notice is raised.
  rig.client->onStatus(status(2'000, true), false);
  EXPECT_EQ(rig.client->sentOf<cmd::SetNetworkContext>().size(), contexts + 1);
  auto t = rig.client->sentOf<cmd::SetServerTarget>();
  ASSERT_EQ(t.size(), targets + 1);
  EXPECT_EQ(t.back().host, "203.0.113.3");
  EXPECT_EQ(t.back().port, 3074u);
  EXPECT_TRUE(rig.notices.empty());  // a restart announces nothing
}

TEST(EngineClient, SamplesCarryTheWallClockAndTheDisplayedState) {
  Rig rig;
  rig.connect();
  Status down = status(1000);
  // Sets no active incident: a network that is down is enough for the displayed state to be
  // incident, and the sample below takes over that state.
  down.netState = NetworkStateKind::down;
  rig.client->onStatus(down, false);
  rig.clock.wall = 5'000'000;
  // The callback brings just a latency; the model adds the time from its clock and the state it
  // displays at that moment.
  rig.client->onMeasurement(21.5);
  ASSERT_EQ(rig.model->live().latencyBuffer().size(), 1u);
  EXPECT_EQ(rig.model->live().latencyBuffer()[0].ts, 5'000'000u);
  EXPECT_EQ(rig.model->live().latencyBuffer()[0].state, ConnectionState::incident);

  Status leg = status(2000);
  // A status with a server part feeds a second buffer, which takes its value and state from the
  // server fields and not from the main ones.
  leg.serverPresent = true;
  leg.serverMetrics.latencyMs = 40;
  leg.serverState = ConnectionState::degraded;
  rig.client->onStatus(leg, false);
  // The server is still present but has no latency this time: nothing is added, and the earlier
  // sample of 40 stays.
  leg.serverMetrics.latencyMs.reset();
  rig.client->onStatus(leg, false);  // keeps the buffer
  ASSERT_EQ(rig.model->live().serverLatencyBuffer().size(), 1u);
  EXPECT_EQ(rig.model->live().serverLatencyBuffer()[0].value, 40);
  EXPECT_EQ(rig.model->live().serverLatencyBuffer()[0].state, ConnectionState::degraded);
  // This status has no server part at all, which is what empties the server buffer.
  rig.client->onStatus(status(3000), false);
  EXPECT_TRUE(rig.model->live().serverLatencyBuffer().empty());
}

TEST(EngineClient, ListFetchesMergeAndAFailureKeepsTheList) {
  Rig rig;
  rig.connect();
  // A real change of the link is needed to set off the first fetch, since the model starts out as
  // connected.
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::connected);
  Incident a, b;
  a.id = "a";
  b.id = "b";
  FakeClient::pop(rig.client->incidentFetches, std::vector<Incident>{a, b});
  ASSERT_EQ(rig.model->live().incidents().size(), 2u);

  // The first call starts a fetch. The other two come while it is under way and are merged into
  // one that follows, so three calls cost two fetches.
  rig.client->onIncidentActivity();
  rig.client->onIncidentActivity();  // in flight: one follows
  rig.client->onIncidentActivity();
  ASSERT_EQ(rig.client->incidentFetches.size(), 1u);
  // Nothing in place of a list means that the fetch failed: the old list stays, and the fetch that
  // was waiting still starts.
  FakeClient::pop(rig.client->incidentFetches, std::nullopt);
  EXPECT_EQ(rig.model->live().incidents().size(), 2u);  // kept
  ASSERT_EQ(rig.client->incidentFetches.size(), 1u);
  FakeClient::pop(rig.client->incidentFetches, std::vector<Incident>{a});
  EXPECT_TRUE(rig.client->incidentFetches.empty());
  EXPECT_EQ(rig.model->live().incidents().size(), 1u);

  // The held list is emptied at once, before the service has answered the command.
  rig.model->live().clearHistory();
  EXPECT_TRUE(rig.model->live().incidents().empty());
  EXPECT_EQ(rig.client->sentOf<cmd::ClearHistory>().size(), 1u);
}

TEST(EngineClient, WatchdogMarksStaleRestartsAndRestsWhilePaused) {
  // The limits depend on the ping interval, so that a slow ping is not taken for a stall: 200 ms
  // gives 8 and 30 seconds, 5000 ms gives 20 and 60.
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
    // Takes the total of seconds since the start, not a further wait, because `elapsed` runs on
    // between calls. It moves in steps of 2 s, so an odd limit would be overshot by one.
    auto checkUntil = [&](int s) {
      while (elapsed < s) {
        elapsed += 2;
        rig.clock.steady += 2s;
        rig.clock.wall += 2000;
        rig.model->live().checkForStall();
      }
    };
    // One step before the limit and then exactly on it: with 200 ms, 6 s of silence is still
    // connected and 8 s is stale.
    checkUntil(c.staleAt - 2);
    EXPECT_EQ(rig.model->live().link(), ConnectionLink::connected);
    checkUntil(c.staleAt);
    EXPECT_EQ(rig.model->live().link(), ConnectionLink::reconnecting);
    EXPECT_TRUE(rig.logged("[watchdog] no ticks for " + std::to_string(c.staleAt) + "s — marking stale"));
    // The same for the restart: none at 28 s, one at 30 s.
    checkUntil(c.restartAt - 2);
    EXPECT_EQ(rig.restarts, 0);
    checkUntil(c.restartAt);
    EXPECT_EQ(rig.restarts, 1);
    // One sample ends the stall; the client need not report any change of the link.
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
    // With 200 ms the last sample came at 30 s, the pause lasted until 90 s and this runs to 96 s.
    // That is 66 s without a sample, but only the 6 s since resuming count, which is below the
    // limit of 8.
    checkUntil(elapsed + c.staleAt - 2);
    EXPECT_EQ(rig.model->live().link(), ConnectionLink::connected);
    EXPECT_EQ(rig.client->sentOf<cmd::PauseMonitoring>().size(), 1u);
    EXPECT_EQ(rig.client->sentOf<cmd::ResumeMonitoring>().size(), 1u);
  }
}

TEST(EngineClient, WatchdogIgnoresWallClockJumps) {
  Rig rig;
  rig.connect();
  rig.clock.wall += 3'600'000;  // the wall clock jumps (or the machine slept)
  // Silence is measured on the steady clock: 2 s have passed there, far below the limit, whatever
  // the wall clock says.
  rig.clock.steady += 2s;
  rig.model->live().checkForStall();
  EXPECT_EQ(rig.restarts, 0);
  EXPECT_EQ(rig.model->live().link(), ConnectionLink::connected);
}

// The port of 0 is deliberate: the model must keep its own port when the service's configuration
// holds none.
pb::Config configWithInterval(uint32_t ms) {
  pb::Config c;
  c.mutable_monitoring()->set_interval_ms(ms);
  c.mutable_stream()->set_port(0);
  c.mutable_logs()->set_retention_hours(24);
  return c;
}

TEST(EngineClient, ReconciliationGivesUpThenReconcilesAtTheNextConnect) {
  Rig rig;
  rig.connect();
  rig.network->onChange(NetworkContextInfo{NetworkContextInfo::Kind::ethernet, "Ethernet", false});
  // Each failure but the last is followed by another fetch from the event loop, so the next one
  // has to be awaited before it can be answered. After 15 the model gives up.
  for (int i = 0; i < 15; ++i) {
    ASSERT_TRUE(testing::spinUntil([&] { return !rig.client->configFetches.empty(); })) << i;
    FakeClient::pop(rig.client->configFetches, std::nullopt);
  }
  // Gives a sixteenth fetch the chance to appear before the test checks that there is none.
  testing::spinFor(20);
  EXPECT_TRUE(rig.client->configFetches.empty());
  EXPECT_TRUE(rig.logged("[settings] reconcile failed — daemon never answered"));
  // With no answer to go by, the model keeps the interval it started with.
  EXPECT_EQ(rig.model->settings().pingIntervalMs(), 200);

  // The service answers later: the next connect reconciles, then the
  // network context follows.
  int changes = 0;
  QObject::connect(&rig.model->settings(), &ServiceSettings::pingIntervalMsChanged, [&] { ++changes; });
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::connected);
  ASSERT_EQ(rig.client->configFetches.size(), 1u);
  // Counted after the reconnect, which sends the context itself. The one more expected below is
  // the one that follows the reconciliation.
  const size_t contexts = rig.client->sentOf<cmd::SetNetworkContext>().size();
  FakeClient::pop(rig.client->configFetches, configWithInterval(500));
  EXPECT_EQ(rig.model->settings().pingIntervalMs(), 500);
  EXPECT_EQ(rig.model->settings().retentionHours(), 24);
  EXPECT_EQ(rig.model->settings().streamPort(), 8787);  // a stored 0 leaves it
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(rig.client->sentOf<cmd::SetNetworkContext>().size(), contexts + 1);
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::connected);
  EXPECT_TRUE(rig.client->configFetches.empty());  // once succeeded, never again
}

TEST(EngineClient, ReconciliationDiscardsAnAnswerOvertakenByAnEdit) {
  Rig rig;
  rig.connect();
  ASSERT_EQ(rig.client->configFetches.size(), 1u);
  // Edits the interval while the first configuration fetch is still open. Its answer, 1000,
  // describes the time before the edit, and taking it would undo what the user just set.
  rig.model->settings().setPingIntervalMs(300);
  rig.model->settings().updateMonitoring();
  FakeClient::pop(rig.client->configFetches, configWithInterval(1000));
  EXPECT_EQ(rig.model->settings().pingIntervalMs(), 300);
  // An answer that was dropped does not count as reconciled, so another fetch follows; by then the
  // service holds 300 as well.
  ASSERT_TRUE(testing::spinUntil([&] { return !rig.client->configFetches.empty(); }));
  FakeClient::pop(rig.client->configFetches, configWithInterval(300));
  EXPECT_EQ(rig.model->settings().pingIntervalMs(), 300);
  auto sent = rig.client->sentOf<cmd::UpdateMonitoring>();
  // The edit's own update is the only one: reconciling reads from the service and sends nothing
  // back.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].config.interval_ms(), 300u);
}

TEST(EngineClient, SectionSendsAndStreamRestart) {
  Rig rig;
  rig.model->settings().setStreamPort(80);
  rig.model->settings().updateStreamSettings();  // no client: clamped, nothing sent
  // A port that is too low becomes 8787, while 70000, which is too high, becomes 65535 further
  // down.
  EXPECT_EQ(rig.model->settings().streamPort(), 8787);
  rig.connect();

  // The login item is asked for when the section is sent, so launch_at_login is true although the
  // test never set it in the settings.
  rig.loginItem = true;
  rig.model->settings().setStartMonitoringOnLaunch(false);
  rig.model->settings().updateGeneralSettings();
  auto general = rig.client->sentOf<cmd::UpdateGeneral>();
  ASSERT_EQ(general.size(), 1u);
  EXPECT_TRUE(general[0].config.launch_at_login());
  EXPECT_FALSE(general[0].config.start_monitoring_on_launch());

  // Two changes within one round trip: only the second restarts.
  rig.model->settings().setStreamEnabled(true);
  rig.model->settings().setStreamPort(9100);
  rig.model->settings().updateStreamSettings();
  rig.model->settings().setStreamPort(70000);
  rig.model->settings().updateStreamSettings();
  EXPECT_EQ(rig.model->settings().streamPort(), 65535);
  rig.client->answer<cmd::UpdateStream>(true);
  // The answer to the first update is already overtaken by the second, so a restart now would only
  // be followed by another.
  EXPECT_EQ(rig.restarts, 0);
  rig.client->answer<cmd::UpdateStream>(true);
  EXPECT_EQ(rig.restarts, 1);
  rig.model->settings().updateStreamSettings();
  rig.client->answer<cmd::UpdateStream>(false);  // refused: no restart
  EXPECT_EQ(rig.restarts, 1);
  EXPECT_EQ(rig.client->sentOf<cmd::UpdateStream>().back().config.port(), 65535u);
}

// The overlay address follows the port the service holds, not a port typed
// into the model and never sent (or refused).
TEST(EngineClient, OverlayAddressUsesTheAcceptedStreamPort) {
  Rig rig;
  rig.model->settings().setStreamAccessToken("tok");
  // Before any configuration has arrived the address uses the default port.
  EXPECT_EQ(rig.model->settings().streamOverlayURL().toStdString(), "http://127.0.0.1:8787/overlay?token=tok");
  rig.connect();
  rig.linkUp();
  // The service's configuration says which port it holds.
  pb::Config config;
  config.mutable_stream()->set_port(9200);
  FakeClient::pop(rig.client->configFetches, std::optional<pb::Config>(config));
  // The port comes from the fetched configuration. The display form of the address leaves out the
  // token that the full form carries.
  EXPECT_EQ(rig.model->settings().streamOverlayDisplayURL().toStdString(), "http://127.0.0.1:9200/overlay");

  rig.model->settings().setStreamPort(9100);  // typed, not sent
  EXPECT_EQ(rig.model->settings().streamOverlayDisplayURL().toStdString(), "http://127.0.0.1:9200/overlay");
  rig.model->settings().updateStreamSettings();
  // Sending is not enough: the accepted port stays at 9200 until the service has said yes.
  EXPECT_EQ(rig.model->settings().acceptedStreamPort(), 9200);  // not answered yet
  rig.client->answer<cmd::UpdateStream>(false);
  EXPECT_EQ(rig.model->settings().acceptedStreamPort(), 9200);
  // Nothing was stored: the field shows the port in use again, and why.
  EXPECT_EQ(rig.model->settings().streamPort(), 9200);
  EXPECT_EQ(rig.model->settings().settingNote(live::SettingField::streamPort), "Not saved: zr-daemon did not answer");
  rig.model->settings().setStreamPort(9100);
  rig.model->settings().updateStreamSettings();
  EXPECT_EQ(rig.model->settings().settingNote(live::SettingField::streamPort), "") << "a new send clears it";
  // Accepted this time, so the address finally moves from 9200 to 9100.
  rig.client->answer<cmd::UpdateStream>(true);
  EXPECT_EQ(rig.model->settings().streamOverlayURL().toStdString(), "http://127.0.0.1:9100/overlay?token=tok");
}

// The answer to every update is the mirror's: a test server the service did
// not take shows the one it keeps, and says so; a refused update puts back
// what is stored, with the service's reason.
TEST(EngineClient, SettingsAnswersUpdateTheMirror) {
  Rig rig;
  rig.connect();
  rig.linkUp();
  pb::Config config;
  // These two values are what the model later falls back on: the target when a new one does not
  // resolve, the port when a change is refused.
  config.mutable_monitoring()->set_primary_target("9.9.9.9");
  config.mutable_custom_target()->set_port(443);
  FakeClient::pop(rig.client->configFetches, std::optional<pb::Config>(config));
  ASSERT_EQ(rig.model->settings().primaryTargetHost(), "9.9.9.9");

  int noteChanges = 0;
  QObject::connect(&rig.model->settings(), &ServiceSettings::settingNotesChanged, [&] { ++noteChanges; });
  rig.model->settings().setPrimaryTargetHost("not a host!!");
  rig.model->settings().updateMonitoring();
  // The text goes out as it was typed; the judgement is left to the service.
  EXPECT_EQ(rig.client->sentOf<cmd::UpdateMonitoring>().back().config.primary_target(), "not a host!!");
  // The reply says "stored" but its configuration still holds 9.9.9.9. From that difference the
  // model sees that its host was not taken, shows the kept one again and writes the note.
  rig.client->reply<cmd::UpdateMonitoring>({live::SettingsReply::Kind::stored, config, {}});
  EXPECT_EQ(rig.model->settings().primaryTargetHost(), "9.9.9.9");
  EXPECT_EQ(rig.model->settings().settingNote(live::SettingField::primaryTarget),
            "did not resolve — still using 9.9.9.9");
  EXPECT_EQ(noteChanges, 1);

  // A refused custom port: the stored one comes back with the reason.
  rig.model->settings().setCustomTargetPort(8443);
  rig.model->settings().updateCustomTarget();
  // A refusal brings a reason but an empty configuration, so the port put back is the 443 learned
  // from the first fetch.
  rig.client->reply<cmd::UpdateCustomTarget>({live::SettingsReply::Kind::refused, {}, "port not allowed"});
  EXPECT_EQ(rig.model->settings().customTargetPort(), std::optional<qint64>(443));
  EXPECT_EQ(rig.model->settings().settingNote(live::SettingField::customPort), "Not saved: port not allowed");
  // The other section's line stays.
  EXPECT_NE(rig.model->settings().settingNote(live::SettingField::primaryTarget), "");
}

// The service deletes sessions along with incidents: once it has cleared,
// the model asks for both lists again; a refused clear fetches nothing.
TEST(EngineClient, ClearHistoryRefetchesBothListsOnceTheServiceCleared) {
  Rig rig;
  rig.connect();
  rig.linkUp({session("s1", "com.example.a", 1000)});
  ASSERT_EQ(rig.model->live().sessions().size(), 1u);
  rig.model->live().clearHistory();
  // The incidents go at once, but no list is fetched yet: before the service has cleared, it could
  // still return the old entries.
  EXPECT_TRUE(rig.model->live().incidents().empty());
  EXPECT_TRUE(rig.client->sessionFetches.empty());
  rig.client->answer<cmd::ClearHistory>(false);
  EXPECT_TRUE(rig.client->sessionFetches.empty());
  EXPECT_TRUE(rig.client->incidentFetches.empty());

  rig.model->live().clearHistory();
  rig.client->answer<cmd::ClearHistory>(true);
  // Both fetches are waiting now, and the empty session list replaces the one that held s1.
  FakeClient::pop(rig.client->sessionFetches, std::vector<SessionSummary>{});
  FakeClient::pop(rig.client->incidentFetches, std::vector<Incident>{});
  EXPECT_TRUE(rig.model->live().sessions().empty());
}

TEST(EngineClientRealtime, UpdatesRunInOrderAndReadTheEndpointWhenSent) {
  Rig rig;
  // Connects the model directly and answers nothing, so that the update sent at the start is still
  // open when the next detection comes.
  rig.model->connect();
  QCoreApplication::processEvents();
  // The start's "nothing detected" update is still under way.
  ASSERT_TRUE(rig.client->pending<cmd::SetRealtimeSession>());
  rig.watcher->onDetection(detection("com.example.game", "Example Game"));
  // Still one: the new detection waits behind the open update, while the model already shows the
  // app to its views.
  EXPECT_EQ(rig.client->sentOf<cmd::SetRealtimeSession>().size(), 1u);
  EXPECT_TRUE(rig.model->realtime().hasRealtimeActivity());
  EXPECT_EQ(rig.model->realtime().detectedAppName(), "Example Game");
  rig.watcher->onTarget("Game server", "203.0.113.3", 27015);
  EXPECT_EQ(rig.client->sentOf<cmd::SetServerTarget>().size(), 1u);  // at once

  rig.client->answer<cmd::SetRealtimeSession>(true);
  // The next update waits for this one's session fetch.
  EXPECT_EQ(rig.client->sentOf<cmd::SetRealtimeSession>().size(), 1u);
  ASSERT_EQ(rig.client->sessionFetches.size(), 1u);
  // The answer to the fetch ends the first update and lets the second go. The endpoint arrived
  // after the detection was queued, yet the update carries it, because the endpoint is read at
  // sending.
  FakeClient::pop(rig.client->sessionFetches, std::vector<SessionSummary>{});
  auto updates = rig.client->sentOf<cmd::SetRealtimeSession>();
  ASSERT_EQ(updates.size(), 2u);
  ASSERT_TRUE(updates[1].detection.has_value());
  EXPECT_EQ(updates[1].detection->bundleID, "com.example.game");
  EXPECT_EQ(updates[1].endpointHost, "203.0.113.3");
  EXPECT_EQ(updates[1].endpointPort, 27015u);
}

TEST(EngineClientRealtime, RecapOnceWhenTheAppsSessionEnded) {
  Rig rig;
  rig.connect();
  rig.watcher->onDetection(detection("com.example.game", "Example Game"));
  rig.client->answer<cmd::SetRealtimeSession>(true);
  FakeClient::pop(rig.client->sessionFetches,
                  std::vector<SessionSummary>{session("s1", "com.example.game", std::nullopt)});
  // The session in the list has no end yet and the app is still detected, so there is nothing to
  // announce.
  EXPECT_TRUE(rig.recaps.empty());

  rig.watcher->onDetection(std::nullopt);
  rig.client->answer<cmd::SetRealtimeSession>(true);
  // The same session, now with an end: the list fetched after the "nothing detected" update is
  // what sets off the recap.
  const std::vector<SessionSummary> ended{session("s1", "com.example.game", 99, 89)};
  FakeClient::pop(rig.client->sessionFetches, ended);
  EXPECT_EQ(rig.recaps, std::vector<std::string>{"s1"});
  EXPECT_EQ(rig.model->realtime().lastRecapNotificationID(), "s1");

  // The same ended session found again is not announced twice.
  rig.watcher->onDetection(detection("com.example.game", "Example Game"));
  rig.client->answer<cmd::SetRealtimeSession>(true);
  FakeClient::pop(rig.client->sessionFetches, ended);
  rig.watcher->onDetection(std::nullopt);
  rig.client->answer<cmd::SetRealtimeSession>(true);
  FakeClient::pop(rig.client->sessionFetches, ended);
  // The ID of the last recap is remembered, so s1 stays at one announcement although the app came
  // and went again.
  EXPECT_EQ(rig.recaps.size(), 1u);
}

TEST(EngineClientRealtime, RecapWaitsForAListFetchedAfterItsSend) {
  Rig rig;
  rig.connect();
  rig.linkUp({session("s1", "com.example.game", std::nullopt)});
  rig.watcher->onDetection(detection("com.example.game", "Example Game"));
  rig.client->answer<cmd::SetRealtimeSession>(true);
  FakeClient::pop(rig.client->sessionFetches,
                  std::vector<SessionSummary>{session("s1", "com.example.game", std::nullopt)});

  rig.model->live().refreshSessions();  // a refresh already in flight ...
  rig.watcher->onDetection(std::nullopt);
  rig.client->answer<cmd::SetRealtimeSession>(true);  // ... when the update is accepted
  // Session fetches do not overlap: the one that the update needs waits behind the refresh, so
  // just one is open here.
  ASSERT_EQ(rig.client->sessionFetches.size(), 1u);
  // The older fetch still lists the session open: no recap from it.
  FakeClient::pop(rig.client->sessionFetches,
                  std::vector<SessionSummary>{session("s1", "com.example.game", std::nullopt)});
  EXPECT_TRUE(rig.recaps.empty());
  ASSERT_EQ(rig.client->sessionFetches.size(), 1u);  // the one the update waits for
  FakeClient::pop(rig.client->sessionFetches,
                  std::vector<SessionSummary>{session("s1", "com.example.game", 99, 70)});
  // The second list was asked for after the update was accepted and shows the end, so the recap
  // comes from this one.
  EXPECT_EQ(rig.recaps, std::vector<std::string>{"s1"});
  EXPECT_TRUE(rig.client->sessionFetches.empty());
}

TEST(EngineClientRealtime, UpdateThatFailedWhileDownIsSentAgainOnReconnect) {
  Rig rig;
  rig.connect();
  rig.linkUp();
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.watcher->onDetection(detection("com.example.game", "Example Game"));
  rig.client->answer<cmd::SetRealtimeSession>(false);  // the service is down
  // A failed update is not tried again at once, which would only fail again while the service is
  // down; it is kept for the next connection.
  EXPECT_FALSE(rig.client->pending<cmd::SetRealtimeSession>());

  rig.client->onLinkChange(ConnectionLink::connected);
  ASSERT_TRUE(rig.client->pending<cmd::SetRealtimeSession>());
  auto updates = rig.client->sentOf<cmd::SetRealtimeSession>();
  ASSERT_TRUE(updates.back().detection.has_value());
  EXPECT_EQ(updates.back().detection->bundleID, "com.example.game");
  // Failing again does not loop; the next reconnect tries once more.
  rig.client->answer<cmd::SetRealtimeSession>(false);
  EXPECT_FALSE(rig.client->pending<cmd::SetRealtimeSession>());
  const size_t before = rig.client->sentOf<cmd::SetRealtimeSession>().size();
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::connected);
  // One more send for one reconnect. The count is taken before the link drops, so a second try
  // within the same reconnect would show as two.
  EXPECT_EQ(rig.client->sentOf<cmd::SetRealtimeSession>().size(), before + 1);
  rig.client->answer<cmd::SetRealtimeSession>(true);
  rig.client->onLinkChange(ConnectionLink::reconnecting);
  rig.client->onLinkChange(ConnectionLink::connected);
  // The last send was accepted, so this reconnect has nothing left to repeat and the count stays
  // where it was.
  EXPECT_EQ(rig.client->sentOf<cmd::SetRealtimeSession>().size(), before + 1);
}

TEST(EngineClientRealtime, UpdateThatFailedWhileStalledIsSentAgainWhenTicksResume) {
  Rig rig;
  rig.connect();
  rig.linkUp();
  for (int i = 0; i < 5; ++i) {  // 10 s without a tick: marked stale
    rig.clock.steady += 2s;
    rig.model->live().checkForStall();
  }
  // The watchdog set this state itself after 10 s, past the limit of 8 and short of the 30 that
  // would restart the service.
  ASSERT_EQ(rig.model->live().link(), ConnectionLink::reconnecting);
  rig.watcher->onDetection(detection("com.example.game", "Example Game"));
  rig.client->answer<cmd::SetRealtimeSession>(false);  // timed out
  const size_t before = rig.client->sentOf<cmd::SetRealtimeSession>().size();
  // The client never reported a lost link, so it will not report a new one either. The first
  // sample has to do both: end the stall and send the failed update again.
  rig.client->onMeasurement(20);
  EXPECT_EQ(rig.model->live().link(), ConnectionLink::connected);
  auto updates = rig.client->sentOf<cmd::SetRealtimeSession>();
  ASSERT_EQ(updates.size(), before + 1);
  EXPECT_EQ(updates.back().detection->bundleID, "com.example.game");
}

TEST(EngineClientRealtime, MarkLagCustomTargetAndPin) {
  Rig rig;
  rig.connect();
  rig.model->realtime().markLagNow();  // nothing detected, custom target off
  EXPECT_TRUE(rig.client->sentOf<cmd::MarkLag>().empty());

  rig.watcher->onDetection(detection("com.example.game", "Example Game"));
  rig.model->realtime().markLagNow();
  rig.model->realtime().markLagNow();
  auto marks = rig.client->sentOf<cmd::MarkLag>();
  // Marks are not merged: two presses in a row give two commands.
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].note, "Felt lag");
  const size_t fetches = rig.client->sessionFetches.size();
  rig.client->answer<cmd::MarkLag>(false);
  // A mark that the service refused changed no session, so no list is fetched; the accepted one
  // below causes one fetch.
  EXPECT_EQ(rig.client->sessionFetches.size(), fetches);
  rig.client->answer<cmd::MarkLag>(true);
  EXPECT_EQ(rig.client->sessionFetches.size(), fetches + 1);

  // Custom target off with an endpoint known: the section, then the endpoint.
  rig.watcher->onTarget("Game server", "203.0.113.3", 0);
  rig.client->sent.clear();
  // A negative port is sent as 0, as the first of the two commands shows.
  rig.model->settings().setCustomTargetPort(-5);
  rig.model->settings().updateCustomTarget();
  ASSERT_EQ(rig.client->sent.size(), 2u);
  EXPECT_EQ(std::get<cmd::UpdateCustomTarget>(rig.client->sent[0]).config.port(), 0u);
  EXPECT_EQ(std::get<cmd::SetServerTarget>(rig.client->sent[1]).host, "203.0.113.3");

  rig.client->sent.clear();
  // Pinning is offered here because an endpoint is known and the custom target is off.
  EXPECT_TRUE(rig.model->realtime().canPinDetectedEndpoint());
  rig.model->realtime().pinDetectedEndpoint();
  EXPECT_TRUE(rig.model->settings().customTargetEnabled());
  EXPECT_EQ(rig.model->settings().customTargetHost(), "203.0.113.3");
  EXPECT_EQ(rig.model->settings().customTargetPort(), std::nullopt);  // port 0 stores none
  ASSERT_EQ(rig.client->sent.size(), 1u);  // custom target on: no server target
  EXPECT_TRUE(std::get<cmd::UpdateCustomTarget>(rig.client->sent[0]).config.enabled());
  // Already pinned, so the second call sends nothing more.
  rig.model->realtime().pinDetectedEndpoint();
  EXPECT_EQ(rig.client->sent.size(), 1u);

  // The endpoint goes away: fields cleared and the clearing target sent.
  rig.watcher->onTarget("", "", 0);
  EXPECT_EQ(rig.model->realtime().detectedEndpointHost(), "");
  auto cleared = std::get<cmd::SetServerTarget>(rig.client->sent.back());
  // Joined so that one check covers both: the text is empty only if the label and the host are.
  EXPECT_EQ(cleared.label + cleared.host, "");
  EXPECT_EQ(cleared.port, 0u);
}

TEST(EngineClient, NetworkContextIsStoredAndPushedOnlyWhenHeld) {
  Rig rig;
  rig.connect();
  // No context has been reported yet, so a push has nothing to send.
  rig.model->network().push();
  EXPECT_TRUE(rig.client->sentOf<cmd::SetNetworkContext>().empty());
  rig.network->onChange(NetworkContextInfo{NetworkContextInfo::Kind::ethernet, "Ethernet", true});
  ASSERT_TRUE(rig.model->network().networkContext().has_value());
  EXPECT_TRUE(rig.model->network().networkContext()->vpn);
  auto pushed = rig.client->sentOf<cmd::SetNetworkContext>();
  // The change was pushed by itself; the test did not call push() again.
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].context.kind(), pb::INTERFACE_KIND_ETHERNET);
  EXPECT_TRUE(pushed[0].context.vpn());
  // The context was given no signal strength, and the field is left unset rather than sent as
  // zero.
  EXPECT_FALSE(pushed[0].context.has_rssi_dbm());
}

TEST(EngineClient, PreferenceSettersStoreOnEverySetAndSignalOnChange) {
  Rig rig;
  int hotkeyCalls = 0, hotkeySignals = 0;
  rig.model->prefs().setHotkeyEnabled = [&](bool) { ++hotkeyCalls; };
  QObject::connect(&rig.model->prefs(), &AppPreferences::overlayHotkeyEnabledChanged,
                   [&] { ++hotkeySignals; });
  // The value is already true. The setter still passes it on, since the hotkey may have to be
  // registered again, but it signals nothing.
  rig.model->prefs().setOverlayHotkeyEnabled(true);  // unchanged
  EXPECT_EQ(hotkeyCalls, 1);
  EXPECT_EQ(hotkeySignals, 0);
  rig.model->prefs().setOverlayHotkeyEnabled(false);
  EXPECT_EQ(hotkeySignals, 1);
  EXPECT_EQ(rig.store->values["overlay.hotkeyEnabled"], "false");

  rig.model->prefs().setOverlayOpacity(0.05);
  EXPECT_EQ(rig.store->values["overlay.opacity"], "0.05");
  rig.model->prefs().setShowMenuBarPing(false);
  // The switch and the metric are tied together only at creation, as in the first test; setting
  // the switch later leaves the metric alone.
  EXPECT_EQ(rig.store->values["menuBar.metric"], "ping");  // untouched

  // Five moves in a row, as in a drag: the model follows each one at once, while the store is
  // written later and holds only the last position, 5 and 10.
  for (int i = 1; i <= 5; ++i) rig.model->prefs().updateOverlayPosition(i, 2 * i);
  EXPECT_EQ(rig.model->prefs().overlayPositionX(), 5);
  EXPECT_EQ(rig.store->values.count("overlay.positionX"), 0u);
  EXPECT_TRUE(testing::spinUntil([&] { return rig.store->values.count("overlay.positionY"); }));
  EXPECT_EQ(rig.store->values["overlay.positionX"], "5");
  EXPECT_EQ(rig.store->values["overlay.positionY"], "10");
}

TEST(EngineClient, OnboardingIsCompleteOnlyOnceStored) {
  // Without a stored value onboarding counts as not done, so a new user gets to see it.
  EXPECT_FALSE(Rig().model->prefs().onboardingComplete());  // no key yet
  using Prefs = std::map<std::string, std::string>;
  EXPECT_FALSE(Rig(Prefs{{"onboardingComplete", "false"}}).model->prefs().onboardingComplete());
  EXPECT_TRUE(Rig(Prefs{{"onboardingComplete", "true"}}).model->prefs().onboardingComplete());

  Rig rig;
  EXPECT_EQ(rig.store->values.count("onboardingComplete"), 0u);  // creation writes nothing
  int changes = 0;
  QObject::connect(&rig.model->prefs(), &AppPreferences::onboardingCompleteChanged, [&] { ++changes; });
  rig.model->prefs().setOnboardingComplete(true);
  // The second call sets the same value and must not signal again.
  rig.model->prefs().setOnboardingComplete(true);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(rig.store->values["onboardingComplete"], "true");
}

TEST(EngineClient, AwaitedQueriesYieldNothingWithoutClientAndDropForAGoneContext) {
  Rig rig;
  QObject context;
  bool answered = false;
  // Starts out filled, so finding it empty shows that the answer really was nothing.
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
  // The context goes before the answer comes. The callback must then be dropped, since it may use
  // things that died with the context.
  gone.reset();
  FakeClient::pop(rig.client->incidentDetails, IncidentDetail{});
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace app::qt
