/*
 * Exercises the recap's texts and colours on hand-built summaries, timelines and incidents. Tables
 * of inputs and expected strings pin the rounding, the ties and the cases without data. Times of
 * day come from a fake formatter, so the expected clock texts do not depend on the machine's time
 * zone.
 */
#include "core/present/session/recap.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/present/fake_time_text.h"

namespace app::present::session {
namespace {

// Takes doubles and narrows them to float, so the tiles are tested on values with float precision.
// The end time is set so the session counts as closed; tiles reads neither it nor the score.
SessionSummary summary(bool enough, double stable, double p95, double loss) {
  SessionSummary s;
  s.enoughData = enough;
  s.score = 80;
  s.stablePct = static_cast<float>(stable);
  s.p95LatencyMs = static_cast<float>(p95);
  s.avgLossPct = static_cast<float>(loss);
  s.endTs = 1;
  return s;
}

TEST(Recap, StateStatusAndChangeLine) {
  EXPECT_EQ(recapState(true, false), RecapState::ready);
  EXPECT_EQ(recapState(false, true), RecapState::loading);
  EXPECT_EQ(recapState(false, false), RecapState::failed);

  SessionSummary s;
  s.enoughData = true;
  s.score = 88;
  EXPECT_EQ(statusLine(s), "Session live");
  // A summary without an end time counts as live; setting one is what switches statusLine over to
  // the grade.
  s.endTs = 10;
  EXPECT_EQ(statusLine(s), "Good");
  // The score of 88 is still set, so this shows that missing data overrides it in the grade.
  s.enoughData = false;
  EXPECT_EQ(statusLine(s), "\u2014");

  // The delta is still absent here and 0 in the next check: two separate halves of the condition
  // in changeLine.
  EXPECT_FALSE(changeLine(s));
  s.scoreDelta = 0;
  EXPECT_FALSE(changeLine(s));
  s.scoreDelta = 5;
  // Stops the test if the optional is empty, since the `->` below would then be undefined
  // behaviour.
  ASSERT_TRUE(changeLine(s));
  EXPECT_EQ(changeLine(s)->text, "+5 vs previous session");
  EXPECT_EQ(changeLine(s)->token, Token::green);
  s.scoreDelta = -3;
  EXPECT_EQ(changeLine(s)->text, "-3 vs previous session");
  EXPECT_EQ(changeLine(s)->token, Token::amber);
}

TEST(Recap, Tiles) {
  struct Row {
    SessionSummary s;
    const char* stable;
    const char* p95;
    const char* loss;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The second row sets rounding against cutting: 99.96 rises to "100.0%" while 41.9 drops to
  // "41ms". NaN survives the cast to float and must come out as "---", apart from the em dash for
  // missing data.
  const Row rows[] = {
      {summary(true, 97.5, 42.7, 0.34), "97.5%", "42ms", "0.3%"},
      {summary(true, 99.96, 41.9, 0), "100.0%", "41ms", "0.0%"},
      {summary(false, 97.5, 42, 0.3), "\u2014", "\u2014", "\u2014"},
      {summary(true, nan, nan, nan), "---", "---", "---"},
      // Graded, but no sample had a reply: no round trip to show.
      {summary(true, 0, 0, 100), "0.0%", "\u2014", "100.0%"},
  };
  for (const auto& r : rows) {
    const auto t = tiles(r.s);
    EXPECT_EQ(t[0].title, "STABLE");
    EXPECT_EQ(t[1].title, "P95 PING");
    EXPECT_EQ(t[2].title, "LOSS");
    EXPECT_EQ(t[0].value, r.stable);
    EXPECT_EQ(t[1].value, r.p95);
    EXPECT_EQ(t[2].value, r.loss);
  }
}

TEST(Recap, CulpritSentenceForEveryCulprit) {
  // The loop covers just the culprits listed here, so a new enumerator needs its own row.
  // remoteService and legacyOutside share one sentence on purpose of the switch in culpritText.
  const std::pair<Culprit, const char*> rows[] = {
      {Culprit::local, "Evidence points to Wi-Fi, Ethernet, or your router."},
      {Culprit::ispOrUpstream,
       "Your router remained reachable while independent internet controls failed."},
      {Culprit::remoteService, "Your local network remained healthy while the remote path degraded."},
      {Culprit::legacyOutside, "Your local network remained healthy while the remote path degraded."},
      {Culprit::dns, "Connectivity remained available, but name resolution failed."},
      {Culprit::inconclusive, "The evidence does not support one specific culprit yet."},
  };
  for (const auto& [c, want] : rows) EXPECT_EQ(culpritText(c), want);

  // Only the three fields that insights reads are filled in; the middle text must come from the
  // culprit, not from the summary's own strings.
  SessionSummary s;
  s.headline = "Two short drops.";
  s.recommendation = "Move closer to the router.";
  s.dominantCulprit = Culprit::dns;
  const auto rowsShown = insights(s);
  EXPECT_EQ(rowsShown[0].title, "WHAT HAPPENED");
  EXPECT_EQ(rowsShown[0].symbol, "waveform.path.ecg");
  EXPECT_EQ(rowsShown[0].text, "Two short drops.");
  EXPECT_EQ(rowsShown[1].title, "WHY");
  EXPECT_EQ(rowsShown[1].symbol, "scope");
  EXPECT_EQ(rowsShown[1].text, "Connectivity remained available, but name resolution failed.");
  EXPECT_EQ(rowsShown[2].title, "WHAT TO DO");
  EXPECT_EQ(rowsShown[2].symbol, "arrow.up.forward.circle");
  EXPECT_EQ(rowsShown[2].text, "Move closer to the router.");
}

TEST(Recap, NearestSampleTiesToTheEarlier) {
  const std::vector<IncidentMeasurement> timeline = {
      {1000, 10, 0, 0}, {2000, 20, 0, 0}, {3000, 30, 0, 0}, {3000, 31, 0, 0}};
  // Around the midpoint of 1000 and 2000, 1499 has gaps 499 and 501 and picks index 0, while 1501
  // reverses them and picks index 1. A time past the end, 99'999, still falls to index 2, the
  // first of the two samples at 3000.
  const std::pair<uint64_t, std::optional<size_t>> rows[] = {
      {0, 0},     {1499, 0}, {1500, 0},   // halfway between: the earlier
      {1501, 1},  {2500, 1}, {2999, 2},
      {3000, 2},  // two equal times: the first in the list
      {99'999, 2},
  };
  for (const auto& [ts, want] : rows) EXPECT_EQ(nearestSample(timeline, ts), want) << ts;
  // An empty timeline must give no index at all, since 0 would point at a sample that does not
  // exist.
  EXPECT_EQ(nearestSample({}, 5), std::nullopt);
}

TEST(Recap, MarkerFiguresAndRows) {
  struct Row {
    double latency, loss;
    const char* text;
    Token token;
  };
  // The rows at 2.0 and 1.99 sit on either side of the colour threshold, and the last two show
  // that a missing reply changes the latency text but not the colour.
  const Row rows[] = {
      {48.9, 3.7, "48ms \u00b7 3% loss", Token::redSoft},
      {48, 2.0, "48ms \u00b7 2% loss", Token::redSoft},
      {48, 1.99, "48ms \u00b7 1% loss", Token::textLabel},
      // Latency 0 is a sample without a reply: no round trip to show.
      {0, 0, "\u2014 \u00b7 0% loss", Token::textLabel},
      {0, 100, "\u2014 \u00b7 100% loss", Token::redSoft},
  };
  for (const auto& r : rows) {
    // The casts are needed because braces do not allow a non-constant double to narrow to float.
    const auto f = markerFigures({0, static_cast<float>(r.latency), 0, static_cast<float>(r.loss)});
    EXPECT_EQ(f.text, r.text);
    EXPECT_EQ(f.token, r.token) << r.text;
  }

  const testing::FakeTimeText utc;
  // The timestamp is 21:04:55 UTC plus 123 ms; the milliseconds do not appear in the expected
  // text.
  const LagMarker m{"marker-1", 1'709'845'495'123, "Felt lag"};
  const auto bare = markerRow(m, {}, utc);
  EXPECT_EQ(bare.time, "21:04:55");
  EXPECT_FALSE(bare.figures);
  // The samples lie 400 ms to either side of the marker, so the tie goes to the first one and the
  // row shows its 12 ms and 0% loss, not 99 ms and 5%.
  const auto row = markerRow(m, {{m.ts - 400, 12, 0, 0}, {m.ts + 400, 99, 0, 5}}, utc);
  ASSERT_TRUE(row.figures);
  EXPECT_EQ(row.figures->text, "12ms \u00b7 0% loss");

  Incident i;
  i.startTs = m.ts;
  i.verdict.text = "Your ISP dropped out.";
  const auto issue = issueRow(i, utc);
  EXPECT_EQ(issue.verdict, "Your ISP dropped out.");
  EXPECT_EQ(issue.time, "21:04:55");
}

}  // namespace
}  // namespace app::present::session
