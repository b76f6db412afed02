/*
 * Runs whole timelines, read from JSON files or written inline, through the fixture model and
 * checks what the real model then holds. Status, samples and link changes arrive inside
 * advanceTo() and can be checked at once. Lists and details come as queued answers, so a test
 * calls settle() before it looks at them.
 */
#include "qtfixture/fixture_model.h"

#include <gtest/gtest.h>

#include "present/shell/pill.h"
#include "qtlink/qt_test_support.h"

namespace app::qt {
namespace {

// A file that fails to load records a test failure and gives an empty timeline, so the error is
// never dereferenced.
fixture::Timeline load(const std::string& name) {
  auto t = fixture::loadTimeline(std::string(UI_FIXTURES_DIR) + "/" + name);
  EXPECT_TRUE(t) << t.error();
  return t ? std::move(*t) : fixture::Timeline{};
}

TEST(FixtureModel, AnIncidentPlaysOutInTheModel) {
  testing::ensureApp();
  FixtureModel f(load("incident.json"));
  EngineClient& m = f.model();
  f.advanceTo(0);
  ASSERT_TRUE(f.settle());
  EXPECT_TRUE(m.live().liveMode());
  EXPECT_EQ(m.live().link(), link::ConnectionLink::connected);
  ASSERT_TRUE(m.network().networkContext().has_value());
  EXPECT_EQ(m.network().networkContext()->displayName(), "Home");
  ASSERT_EQ(m.live().latencyBuffer().size(), 1u);
  EXPECT_EQ(m.live().latencyBuffer()[0].ts, 1'700'000'000'000u);

  f.advanceTo(5000);
  EXPECT_EQ(m.live().status().displayState(), ConnectionState::degraded);
  EXPECT_EQ(present::shell::pillText(m.live().status(), m.prefs().menuBarMetric()), "88ms");
  // The last sample step at or before 5000 lies at 4800, and the sample carries that time rather
  // than the offset asked for.
  EXPECT_EQ(m.live().latencyBuffer().back().ts, 1'700'000'004'800u);

  f.advanceTo(6000);
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(m.live().status().displayState(), ConnectionState::incident);
  EXPECT_EQ(present::shell::pillText(m.live().status(), m.prefs().menuBarMetric()), "100%");
  // The incident step makes the model fetch the list, hence the settle() above.
  ASSERT_EQ(m.live().incidents().size(), 1u);
  EXPECT_TRUE(m.live().incidents()[0].isOngoing());

  f.advanceToEnd();
  ASSERT_TRUE(f.settle());
  EXPECT_TRUE(f.atEnd());
  EXPECT_EQ(m.live().status().displayState(), ConnectionState::degraded);  // recovering
  ASSERT_EQ(m.live().incidents().size(), 1u);
  EXPECT_FALSE(m.live().incidents()[0].isOngoing());
  // The clock never ran on its own: no stall.
  m.live().checkForStall();
  EXPECT_EQ(m.live().link(), link::ConnectionLink::connected);
}

TEST(FixtureModel, TheFourAwaitedQueriesAnswerFromTheFixture) {
  testing::ensureApp();
  FixtureModel f(load("healthy.json"));
  f.advanceToEnd();
  ASSERT_TRUE(f.settle());
  EngineClient& m = f.model();
  ASSERT_EQ(m.live().sessions().size(), 1u);
  ASSERT_EQ(m.live().incidents().size(), 1u);

  QObject context;
  // `missing` starts out filled, so finding it empty at the end proves that an answer came and
  // held nothing.
  std::optional<IncidentDetail> incident, missing{IncidentDetail{}};
  std::optional<SessionDetail> session;
  std::optional<NetworkReport> day, week;
  std::optional<std::string> archive;
  // Six requests are queued from here on; none is answered until settle() runs the event loop.
  m.live().incidentDetail("incident-1699990000000", &context, [&](auto v) { incident = std::move(v); });
  m.live().incidentDetail("no-such-incident", &context, [&](auto v) { missing = std::move(v); });
  m.live().sessionDetail("session-1699995000000", &context, [&](auto v) { session = std::move(v); });
  m.live().fetchReport(24, &context, [&](auto v) { day = std::move(v); });
  m.live().fetchReport(168, &context, [&](auto v) { week = std::move(v); });
  m.live().exportDiagnostics(&context, [&](auto v) { archive = std::move(v); });
  ASSERT_TRUE(f.settle());

  ASSERT_TRUE(incident.has_value());
  EXPECT_EQ(incident->incident.verdict.text, "Your internet provider is dropping packets");
  EXPECT_EQ(incident->during.size(), 19u);
  EXPECT_EQ(incident->incident.path.size(), 4u);
  EXPECT_FALSE(missing.has_value());
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->summary.appLabel, "Example Game");
  EXPECT_EQ(session->markers.size(), 2u);
  ASSERT_TRUE(day.has_value());
  EXPECT_EQ(day->trend.size(), 24u);
  EXPECT_TRUE(week.has_value());  // the "*" report
  EXPECT_EQ(archive, "/tmp/Korvanelle-diagnostics-1700000000000.tar.gz");
}

TEST(FixtureModel, DetectionAndPreferencesReachTheModelAndSendsSucceed) {
  testing::ensureApp();
  auto t = fixture::parseTimeline(R"({
    "preferences": {"menuBar.metric": "loss"},
    "steps": [
      {"detection": {"label": "Example Game", "bundle_id": "com.example.game"}},
      {"target": {"label": "Server", "host": "203.0.113.3", "port": 3074}},
      {"at": 1000, "status": {"metrics": {"latency_ms": 20, "loss_pct": 4.9}}}
    ]})");
  ASSERT_TRUE(t) << t.error();
  FixtureModel f(std::move(*t));
  EngineClient& m = f.model();
  // Checked before any step is delivered: preferences are read when the model is made.
  EXPECT_EQ(m.prefs().menuBarMetric(), MenuBarMetric::loss);
  f.advanceToEnd();
  ASSERT_TRUE(f.settle());
  EXPECT_TRUE(m.realtime().hasRealtimeActivity());
  EXPECT_EQ(m.realtime().detectedEndpointHost(), "203.0.113.3");
  // The loss of 4.9 is cut to a whole number, not rounded, so the text is 4% and not 5%.
  EXPECT_EQ(present::shell::pillText(m.live().status(), m.prefs().menuBarMetric()), "4%");
  // This sends something because the detection step has run; with nothing detected and the custom
  // target off, no mark would go out.
  m.realtime().markLagNow();
  ASSERT_TRUE(f.settle());
  bool marked = false;
  // sent() holds every command so far, the session updates among them, so the mark is looked for
  // by its type.
  for (const auto& c : f.sent()) marked |= std::holds_alternative<link::command::MarkLag>(c);
  EXPECT_TRUE(marked);
}

TEST(FixtureModel, PlayRunsTheStepsInTime) {
  testing::ensureApp();
  auto t = fixture::parseTimeline(R"({"steps": [
      {"at": 0, "sample": 10}, {"at": 30, "sample": 11}, {"at": 60, "sample": 12}]})");
  ASSERT_TRUE(t);
  FixtureModel f(std::move(*t));
  bool finished = false;
  // Connected before play(), which can emit finished() itself when no step is left to wait for.
  QObject::connect(&f, &FixtureModel::finished, [&] { finished = true; });
  f.play(1.0);
  // The steps take about 60 ms; 5000 is only the limit for a slow machine.
  ASSERT_TRUE(testing::spinUntil([&] { return finished; }, 5000));
  ASSERT_EQ(f.model().live().latencyBuffer().size(), 3u);
  // A timer may fire late, but the sample's time comes from its step: start plus 60, whatever the
  // delay.
  EXPECT_EQ(f.model().live().latencyBuffer()[2].ts, 1'700'000'000'060u);
  EXPECT_EQ(f.position(), 60u);
}

}  // namespace
}  // namespace app::qt
