/*
 * Checks the rules by which status, session and network values are shown: rounding, precedence,
 * grade bands, durations, names and text lookups. Most tests walk a table whose rows hold inputs
 * and the expected result, and print the row's name or values on failure. Rows about Status carry
 * small functions that alter a fresh object, so each row states only what differs from the
 * starting point. No test reads the wall clock, because the durations of sessions are asked for
 * with an explicit current time.
 */
#include "core/appmodel/types.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// Covers both directions of the rule: the network state can worsen the shown state, and a healthy
// network cannot improve a degraded or incident one.
TEST(StatusDisplayState, WorseOfStateAndNetworkState) {
  struct Case {
    ConnectionState state;
    NetworkStateKind net;
    ConnectionState expected;
  };
  const Case cases[] = {
      {ConnectionState::healthy, NetworkStateKind::healthy, ConnectionState::healthy},
      {ConnectionState::healthy, NetworkStateKind::recovering, ConnectionState::degraded},
      {ConnectionState::healthy, NetworkStateKind::unstable, ConnectionState::degraded},
      {ConnectionState::healthy, NetworkStateKind::down, ConnectionState::incident},
      {ConnectionState::degraded, NetworkStateKind::healthy, ConnectionState::degraded},
      {ConnectionState::degraded, NetworkStateKind::down, ConnectionState::incident},
      {ConnectionState::incident, NetworkStateKind::healthy, ConnectionState::incident},
  };
  for (const auto& c : cases) {
    Status s;
    s.state = c.state;
    s.netState = c.net;
    // NetworkStateKind has no rawText, so a failure prints its number: 0 healthy, 1 unstable, 2
    // down, 3 recovering.
    EXPECT_EQ(s.displayState(), c.expected)
        << rawText(c.state) << " / " << static_cast<int>(c.net);
  }
}

TEST(MetricsDisplayEquality, RoundsToShownPrecision) {
  struct Case {
    const char* name;
    Metrics a, b;
    bool equal;
  };
  // Each Metrics is filled in member order: latency, jitter, loss. 20.4 and 19.6 both round to 20,
  // while 20.5 goes up to 21 and so equals 21.0. An absent latency differs from a present 0.0,
  // although both might look like no delay. The 1e300 row lies far beyond any 64-bit integer, so
  // it holds only while rounding stays in doubles.
  const Case cases[] = {
      {"20.4 vs 19.6 both 20", {20.4, 0, 0}, {19.6, 0, 0}, true},
      {"20.4 vs 20.6", {20.4, 0, 0}, {20.6, 0, 0}, false},
      {"half rounds away from zero", {20.5, 0, 0}, {21.0, 0, 0}, true},
      {"loss tenths 1.04 vs 1.06", {10.0, 0, 1.04}, {10.0, 0, 1.06}, false},
      {"loss tenths 1.04 vs 0.96", {10.0, 0, 1.04}, {10.0, 0, 0.96}, true},
      {"jitter 2.4 vs 2.6", {10.0, 2.4, 0}, {10.0, 2.6, 0}, false},
      {"latency absent on one side", {std::nullopt, 0, 0}, {0.0, 0, 0}, false},
      {"both latencies absent", {std::nullopt, 1, 2}, {std::nullopt, 1, 2}, true},
      {"huge figures never become integers", {1e300, 1e300, 1e300}, {1e300, 1e300, 1e300}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a.isDisplayEqual(c.b), c.equal) << c.name;
}

TEST(StatusDisplayEquality, EachFieldAtItsPrecision) {
  struct Case {
    const char* name;
    // Plain function pointers suffice because the lambdas in the table capture nothing. Each side
    // has its own change, so a row can alter one status or give both a common base.
    void (*changeA)(Status&);
    void (*changeB)(Status&);
    bool equal;
  };
  // The paired rows sit on either side of a rounding step. Confidence 0.854 and 0.849 become 85.4
  // and 84.9, both 85 per cent; ewmaLoss 0.0124 and 0.0126 become 12 and 13 thousandths.
  const Case cases[] = {
      {"identical", [](Status&) {}, [](Status&) {}, true},
      {"uptime 0 vs 59,999", [](Status& s) { s.uptimeMs = 0; },
       [](Status& s) { s.uptimeMs = 59'999; }, true},
      {"uptime 59,999 vs 60,000", [](Status& s) { s.uptimeMs = 59'999; },
       [](Status& s) { s.uptimeMs = 60'000; }, false},
      {"confidence 0.854 vs 0.849", [](Status& s) { s.confidence = 0.854; },
       [](Status& s) { s.confidence = 0.849; }, true},
      {"confidence 0.85 vs 0.86", [](Status& s) { s.confidence = 0.85; },
       [](Status& s) { s.confidence = 0.86; }, false},
      {"ewma 0.0124 vs 0.0126", [](Status& s) { s.ewmaLoss = 0.0124; },
       [](Status& s) { s.ewmaLoss = 0.0126; }, false},
      {"transmit rate only", [](Status& s) { s.network = NetworkContextInfo{}; },
       [](Status& s) {
         // Both sides get a network, so the rate, 0 against 866.7, is the only difference. It
         // shows that the network is compared exactly, without rounding.
         s.network = NetworkContextInfo{};
         s.network->txRateMbps = 866.7;
       },
       false},
      {"network on one side", [](Status&) {},
       [](Status& s) { s.network = NetworkContextInfo{}; }, false},
      {"measure block", [](Status&) {},
       [](Status& s) { s.measureBlock = MeasureBlock::icmpNotPermitted; }, false},
      {"store problem", [](Status&) {}, [](Status& s) { s.storeProblem = "disk full"; }, false},
      {"source", [](Status&) {}, [](Status& s) { s.source = StatusSource::service; }, false},
      {"reason the service is down",
       [](Status& s) { s.source = StatusSource::serviceDown; },
       [](Status& s) {
         // The source is set to serviceDown on both sides, leaving the reason as the only
         // difference.
         s.source = StatusSource::serviceDown;
         s.sourceReason = "zr-daemon was not found next to Korvanelle";
       },
       false},
      {"verdict culprit", [](Status&) {},
       [](Status& s) { s.verdict.culprit = Verdict::CulpritTag::dns; }, false},
      {"server metrics rounding", [](Status& s) { s.serverMetrics.latencyMs = 30.2; },
       [](Status& s) { s.serverMetrics.latencyMs = 29.8; }, true},
      {"net state", [](Status&) {}, [](Status& s) { s.netState = NetworkStateKind::down; }, false},
      {"internet controls total", [](Status&) {},
       [](Status& s) { s.internetControlsTotal = 3; }, false},
      {"probe state", [](Status&) {},
       [](Status& s) { s.serverProbeState = EndpointProbeState::reachable; }, false},
  };
  for (const auto& c : cases) {
    // Both start from initial(), whose source is connecting; that is why the row setting the
    // source to service counts as a change.
    Status a = Status::initial(), b = Status::initial();
    c.changeA(a);
    c.changeB(b);
    EXPECT_EQ(a.isDisplayEqual(b), c.equal) << c.name;
    // The comparison has to be symmetric, so each row is also run with the sides swapped.
    EXPECT_EQ(b.isDisplayEqual(a), c.equal) << c.name << " (reversed)";
  }
}

TEST(StatusInitial, BaselineValues) {
  Status s = Status::initial();
  EXPECT_EQ(s.verdict.text, "Getting a baseline…");
  EXPECT_EQ(s.verdict.culprit, Verdict::CulpritTag::inconclusive);
  // initial() does not set the health itself; this value comes from the member's default.
  EXPECT_EQ(s.health, 100);
  EXPECT_FALSE(s.metrics.latencyMs.has_value());
  EXPECT_EQ(s.serverProbeState, EndpointProbeState::none);
  // Nothing has been measured yet: the defaults are not the network's.
  EXPECT_EQ(s.source, StatusSource::connecting);
  EXPECT_FALSE(s.isMeasured());
}

TEST(StatusMeasured, OnlyWhatTheServiceMeasuresWhileRunning) {
  struct Case {
    const char* name;
    void (*change)(Status&);
    bool measured;
  };
  const Case cases[] = {
      {"a status from the service", [](Status&) {}, true},
      {"no status yet", [](Status& s) { s.source = StatusSource::connecting; }, false},
      {"service not running", [](Status& s) { s.source = StatusSource::serviceDown; }, false},
      {"ICMP not permitted", [](Status& s) { s.measureBlock = MeasureBlock::icmpNotPermitted; }, false},
      {"paused", [](Status& s) { s.monitoringPaused = true; }, false},
      // History not saved does not make the live figures untrue.
      {"store refuses writes", [](Status& s) { s.storeProblem = "disk full"; }, true},
  };
  for (const auto& c : cases) {
    // A default Status, unlike initial(), has service as its source, so the unchanged first row is
    // measured and each later row tests one departure from it.
    Status s;
    c.change(s);
    EXPECT_EQ(s.isMeasured(), c.measured) << c.name;
  }
}

TEST(SessionGrade, BandsAndMissingData) {
  struct Case {
    int64_t score;
    bool enough;
    const char* grade;
  };
  // Takes the lowest score of each upper band and the score just below it: 95 and 94, 85 and 84,
  // 70 and 69. The last two rows show that missing data overrides a high score and a low one
  // alike.
  const Case cases[] = {{100, true, "Excellent"}, {95, true, "Excellent"}, {94, true, "Good"},
                        {85, true, "Good"},       {84, true, "Fair"},      {70, true, "Fair"},
                        {69, true, "Poor"},       {0, true, "Poor"},       {99, false, "—"},
                        {10, false, "—"}};
  for (const auto& c : cases) {
    SessionSummary s;
    s.score = c.score;
    s.enoughData = c.enough;
    EXPECT_EQ(s.grade(), c.grade) << c.score << " " << c.enough;
  }
}

TEST(Durations, EndBeforeStartIsZeroAndOngoingHasNone) {
  Incident i;
  i.startTs = 5'000;
  EXPECT_TRUE(i.isOngoing());
  EXPECT_EQ(i.durationMs(), std::nullopt);
  i.endTs = 4'000;
  // The end is 1,000 ms before the start; unsigned subtraction would wrap here instead of giving
  // 0.
  EXPECT_EQ(i.durationMs(), 0u);
  i.endTs = 7'500;
  EXPECT_EQ(i.durationMs(), 2'500u);

  SessionSummary s;
  s.startTs = 10'000;
  EXPECT_TRUE(s.isActive());
  // With no end set, the passed time stands in for it: 25,000 − 10,000 = 15,000.
  EXPECT_EQ(s.durationMs(25'000), 15'000u) << "open session runs to now";
  EXPECT_EQ(s.durationMs(9'000), 0u) << "now before start";
  s.endTs = 8'000;
  EXPECT_EQ(s.durationMs(25'000), 0u);
  s.endTs = 12'000;
  // Once the end is set the passed time no longer counts: 12,000 − 10,000 = 2,000, although now is
  // 25,000.
  EXPECT_EQ(s.durationMs(25'000), 2'000u);
}

TEST(NetworkNames, DisplayNameAndReportRowIdentity) {
  using K = NetworkContextInfo::Kind;
  EXPECT_EQ((NetworkContextInfo{K::other, "", false}).displayName(), "Other");
  EXPECT_EQ((NetworkContextInfo{K::ethernet, "", true}).displayName(), "Ethernet + VPN");
  EXPECT_EQ((NetworkContextInfo{K::wifi, "", false}).displayName(), "Wi-Fi");
  // The name is wrapped in U+2068 and U+2069, the Unicode first-strong isolate and its closing
  // mark, which keep its text direction from affecting the suffix. The rows above have no name, so
  // their text carries no marks.
  EXPECT_EQ((NetworkContextInfo{K::wifi, "Home", true}).displayName(), "\u2068Home\u2069 + VPN");

  NetworkReport::Row unnamed1, unnamed2, named;
  named.name = "Office";
  EXPECT_EQ(unnamed1.id(), "(unknown)");
  // Unnamed rows share one id, so the id alone cannot tell two of them apart.
  EXPECT_EQ(unnamed1.id(), unnamed2.id());
  EXPECT_EQ(named.id(), "Office");
}

TEST(RawTexts, ExactCaseSensitiveLookups) {
  EXPECT_EQ(overlaySizeFromRaw("compact"), OverlaySize::compact);
  // "Compact" is the title of that size, not its raw text, so a title passed to the lookup finds
  // nothing.
  EXPECT_EQ(overlaySizeFromRaw("Compact"), std::nullopt);
  EXPECT_EQ(menuBarMetricFromRaw(""), std::nullopt);
  EXPECT_EQ(menuBarMetricFromRaw("loss"), MenuBarMetric::loss);
  EXPECT_EQ(connectionStateFromRaw("degraded"), ConnectionState::degraded);
  EXPECT_EQ(connectionStateFromRaw("HEALTHY"), std::nullopt);
  EXPECT_EQ(title(MenuBarMetric::none), "Icon only");
  EXPECT_EQ(title(OverlaySize::expanded), "Expanded");
}

}  // namespace
}  // namespace app
