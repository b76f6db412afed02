#include "core/present/report/report_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace app::present::report {
namespace {

constexpr uint64_t kHour = 3'600'000;

NetworkReport reportWith(int64_t incidents, int64_t minutes, double uptime = 99.3) {
  NetworkReport r;
  r.uptimePct = uptime;
  r.incidentCount = incidents;
  r.incidentMinutes = minutes;
  return r;
}

std::vector<NetworkReport::HourPoint> hours(size_t n, double latency = 20, double loss = 0) {
  std::vector<NetworkReport::HourPoint> out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back({1'700'000'000'000 + i * kHour, latency, loss});
  }
  return out;
}

TEST(ReportRules, UptimeColourComparesTheUnroundedValue) {
  struct Row {
    double pct;
    std::string text;
    Token colour;
  };
  const Row rows[] = {
      {99.46, "99.5%", Token::amber},  {99.5, "99.5%", Token::green},
      {100, "100.0%", Token::green},   {97, "97.0%", Token::amber},
      {96.96, "97.0%", Token::redSoft}, {0, "0.0%", Token::redSoft},
      {std::nan(""), "---", Token::redSoft},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(uptimeText(r.pct), r.text) << r.pct;
    EXPECT_EQ(uptimeColor(r.pct), r.colour) << r.pct;
  }
}

TEST(ReportRules, HeadlineSentenceAndTiles) {
  // No incidents: the fixed text even below 100 %, and DOWN reads 0m even
  // when the service reports minutes.
  auto calm = reportWith(0, 7, 98.2);
  calm.avgLatencyMs = 23.9;
  EXPECT_EQ(headlineSentence(calm),
            "Your connection was healthy the whole window. Any lag you felt came from the other "
            "end.");
  EXPECT_EQ(tiles(calm), (std::array<Tile, 3>{{{"INCIDENTS", "0"}, {"DOWN", "0m"},
                                                {"AVG PING", "23ms"}}}));

  EXPECT_EQ(headlineSentence(reportWith(2, 9)),
            "Healthy 99.3% of the window \u2014 2 incidents, 9 minutes total.");
  // One minute is one minute; three incidents of 57.9 s in all are not "0
  // minutes" (the service counts whole minutes).
  EXPECT_EQ(headlineSentence(reportWith(1, 1, 99.96)),
            "Healthy 100.0% of the window \u2014 1 incident, 1 minute total.");
  EXPECT_EQ(headlineSentence(reportWith(3, 0, 99.93)),
            "Healthy 99.9% of the window \u2014 3 incidents, under a minute in all.");
  EXPECT_EQ(tiles(reportWith(3, 0))[1], (Tile{"DOWN", "<1m"}));
  auto one = reportWith(1, 1);
  one.avgLatencyMs = std::numeric_limits<double>::infinity();
  EXPECT_EQ(tiles(one), (std::array<Tile, 3>{{{"INCIDENTS", "1"}, {"DOWN", "1m"},
                                               {"AVG PING", "---"}}}));
  // Nothing answered in the whole window: no average, not "0ms".
  one.avgLatencyMs = 0;
  EXPECT_EQ(tiles(one)[2], (Tile{"AVG PING", "\u2014"}));
}

TEST(ReportRules, WorstHourShownOnlyWithAStartAndSomeLoss) {
  NetworkReport r;
  r.worstHourLossPct = 4.2;
  EXPECT_EQ(worstHourStart(r), std::nullopt);  // no start
  r.worstHourStartTs = 1'700'000'000'000;
  EXPECT_EQ(worstHourStart(r), 1'700'000'000'000u);
  r.worstHourLossPct = 0;
  EXPECT_EQ(worstHourStart(r), std::nullopt);  // no loss
  EXPECT_EQ(worstHourLine("Tue 21:00", 4.2), "Tue 21:00 \u2014 4.2% average loss");
  EXPECT_EQ(worstHourLine("Tue 21:00", 4.25), "Tue 21:00 \u2014 4.2% average loss");
}

TEST(ReportRules, TrendThinsToAtMost48Bars) {
  struct Row {
    size_t points;
    size_t bars;
  };
  const Row rows[] = {{0, 0}, {1, 1}, {48, 48}, {49, 25}, {96, 48}, {97, 33}, {168, 42}};
  for (const auto& r : rows) {
    EXPECT_EQ(displayPoints(hours(r.points)).size(), r.bars) << r.points;
    EXPECT_EQ(trendBars(hours(r.points), 300).size(), r.bars) << r.points;
  }
}

TEST(ReportRules, BucketKeepsFirstHourMeanLatencyAndLargestLoss) {
  // 97 points: buckets of 3, the last from one point.
  auto points = hours(97);
  points[0] = {points[0].hourStartTs, 10, 0.5};
  points[1] = {points[1].hourStartTs, 20, 3.0};
  points[2] = {points[2].hourStartTs, 60, 0.0};
  points[96] = {points[96].hourStartTs, 7, 0.25};
  auto shown = displayPoints(points);
  ASSERT_EQ(shown.size(), 33u);
  EXPECT_EQ(shown[0].hourStartTs, points[0].hourStartTs);
  EXPECT_DOUBLE_EQ(shown[0].avgLatencyMs, 30);
  EXPECT_DOUBLE_EQ(shown[0].avgLossPct, 3.0);
  EXPECT_EQ(shown[32].hourStartTs, points[96].hourStartTs);
  EXPECT_DOUBLE_EQ(shown[32].avgLatencyMs, 7);
  EXPECT_DOUBLE_EQ(shown[32].avgLossPct, 0.25);
  // Hours without a reply (latency 0) have no latency to average in; a
  // bucket of only such hours has none.
  auto cut = points;
  cut[9] = {cut[9].hourStartTs, 0, 100};
  cut[10] = {cut[10].hourStartTs, 30, 10};
  cut[11] = {cut[11].hourStartTs, 0, 100};
  for (size_t i = 12; i < 15; ++i) cut[i] = {cut[i].hourStartTs, 0, 100};
  const auto cutShown = displayPoints(cut);
  EXPECT_DOUBLE_EQ(cutShown[3].avgLatencyMs, 30);
  EXPECT_DOUBLE_EQ(cutShown[4].avgLatencyMs, 0);
  // One lossy hour turns its whole bucket's bar red.
  auto bars = trendBars(points, 300);
  EXPECT_EQ(bars[0].fill, (Paint{Token::redSoft, 1}));
  EXPECT_EQ(bars[1].fill, (Paint{Token::green, 0.75}));
}

TEST(ReportRules, BarGeometry) {
  // Four bars in 98 × 44: width (98 − 6) / 4 = 23, 2 apart, on the bottom.
  std::vector<NetworkReport::HourPoint> points = {
      {1, 40, 0}, {2, 20, 1.0}, {3, 0, 1.01}, {4, std::nan(""), 0}};
  auto bars = trendBars(points, 98, 44);
  ASSERT_EQ(bars.size(), 4u);
  EXPECT_EQ(bars[0], (Bar{1, 0, 0, 23, 44, Paint{Token::green, 0.75}}));
  EXPECT_EQ(bars[1], (Bar{2, 25, 22, 23, 22, Paint{Token::green, 0.75}}));  // loss 1 is not above 1
  // A latency of 0 (or not finite) still draws 2 points.
  EXPECT_EQ(bars[2], (Bar{3, 50, 42, 23, 2, Paint{Token::redSoft, 1}}));
  EXPECT_EQ(bars[3].height, 2);

  // Every latency below 1 ms: the scale is 1 ms for the full height.
  auto small = trendBars({{1, 0.5, 0}, {2, 0.25, 0}}, 100, 44);
  EXPECT_DOUBLE_EQ(small[0].height, 22);
  EXPECT_DOUBLE_EQ(small[1].height, 11);
  // Too narrow a box still gives bars 2 wide.
  EXPECT_EQ(trendBars(hours(48), 50)[47].width, 2);
}

TEST(ReportRules, NetworkRows) {
  using Kind = NetworkContextInfo::Kind;
  struct Row {
    NetworkReport::Row row;
    NetworkRowView view;
  };
  const Row rows[] = {
      {{"Home", Kind::wifi, 100, 23.9, 0, 0}, {"wifi", "Home", std::nullopt, "23ms"}},
      {{"", Kind::ethernet, 5, 8.2, 0, 2}, {"cable.connector", "Unknown network", "2\u00d7", "8ms"}},
      {{"<b>x</b>", Kind::other, 1, std::nan(""), 0, 1},
       {"network", "<b>x</b>", "1\u00d7", "---"}},
      // No sample of the network had a reply.
      {{"Cafe", Kind::wifi, 40, 0, 100, 1}, {"wifi", "Cafe", "1\u00d7", "\u2014"}},
  };
  for (const auto& r : rows) EXPECT_EQ(networkRow(r.row), r.view) << r.row.name;
}

TEST(ReportRules, CoveredSpanWhenRetentionIsShorterThanTheWindow) {
  NetworkReport r;
  r.toTs = 1'700'000'000'000;
  struct Row {
    uint64_t coveredMs;
    uint32_t window;
    std::optional<std::string> text;
  };
  const Row rows[] = {
      {2 * kHour, 168, "Covers the last 2 hours only: history is kept for 2 hours."},
      {2 * kHour, 24, "Covers the last 2 hours only: history is kept for 2 hours."},
      {1 * kHour, 24, "Covers the last 1 hour only: history is kept for 1 hour."},
      {48 * kHour, 168, "Covers the last 48 hours only: history is kept for 48 hours."},
      {96 * kHour, 168, "Covers the last 4 days only: history is kept for 4 days."},
      {100 * kHour, 168, "Covers the last 100 hours only: history is kept for 100 hours."},
      {24 * kHour, 24, std::nullopt},
      {168 * kHour, 168, std::nullopt},
      {24 * kHour - 30'000, 24, std::nullopt},  // bounds read a moment apart
  };
  for (const auto& row : rows) {
    r.fromTs = r.toTs - row.coveredMs;
    EXPECT_EQ(coveredSpanText(r, row.window), row.text) << row.coveredMs << " " << row.window;
  }
  // Bounds that say nothing.
  r.fromTs = 0;
  EXPECT_EQ(coveredSpanText(r, 168), std::nullopt);
  r.fromTs = r.toTs;
  EXPECT_EQ(coveredSpanText(r, 168), std::nullopt);
}

TEST(ReportRules, BodyByState) {
  EXPECT_EQ(bodyFor(true, true), Body::report);  // the old report stays while loading
  EXPECT_EQ(bodyFor(false, true), Body::loading);
  EXPECT_EQ(bodyFor(false, false), Body::unavailable);
  EXPECT_EQ(kWindowChoices[2].hours, 168u);
  EXPECT_EQ(kWindowChoices[2].title, "7 days");
}

}  // namespace
}  // namespace app::present::report
