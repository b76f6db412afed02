#include "core/present/session/timeline.h"

#include <gtest/gtest.h>

namespace app::present::session {
namespace {

constexpr uint64_t kStart = 1'709'845'440'000;

SessionDetail session(std::optional<uint64_t> lengthMs) {
  SessionDetail d;
  d.summary.startTs = kStart;
  if (lengthMs) d.summary.endTs = kStart + *lengthMs;
  return d;
}

Incident incident(uint64_t start, std::optional<uint64_t> end) {
  Incident i;
  i.startTs = start;
  i.endTs = end;
  return i;
}

TEST(SessionTimeline, LineAcrossTheFullWidth) {
  auto d = session(60'000);
  for (uint64_t s = 0; s <= 60; ++s)
    d.timeline.push_back({kStart + s * 1000, double(s % 3) * 20 + 20, 0, 0});
  const auto g = timelineGeometry(d, 300, 76);
  ASSERT_EQ(g.lines.size(), 1u);
  const auto& line = g.lines[0];
  ASSERT_EQ(line.size(), 61u);
  EXPECT_EQ(line.front().x, 0);
  EXPECT_EQ(line.back().x, 300);
  EXPECT_EQ(line[1].x, 5);
  // Peak 60: the peak 5 below the top, 20 a third of the way up.
  EXPECT_EQ(line[2].y, 5);
  EXPECT_EQ(line[0].y, 49);
  EXPECT_EQ(line[1].y, 27);
}

// An outage inside a session: the samples in which nothing answered (the
// service stores them with latency 0, at 100 % loss) break the line; it
// never falls to 0 ms.
TEST(SessionTimeline, LostProbesAreGapsNotZeros) {
  auto d = session(8'000);
  const double lat[] = {20, 30, 0, 0, 25, 0, 40, 40, 30};
  const double loss[] = {0, 0, 100, 100, 50, 100, 0, 0, 100};
  for (uint64_t i = 0; i < 9; ++i) d.timeline.push_back({kStart + i * 1000, lat[i], 0, loss[i]});
  const auto g = timelineGeometry(d, 80, 76);
  // Runs: [0, 1], [4], [6, 7]; the 30 at 100 % loss is a gap too.
  ASSERT_EQ(g.lines.size(), 3u);
  EXPECT_EQ(g.lines[0].size(), 2u);
  EXPECT_EQ(g.lines[1].size(), 1u);
  EXPECT_EQ(g.lines[1][0].x, 40);
  EXPECT_EQ(g.lines[2].size(), 2u);
  for (const auto& run : g.lines) {
    for (const auto& p : run) EXPECT_LT(p.y, 71) << "nothing at 0 ms";
  }
  EXPECT_EQ(g.lines[2][0].y, 5) << "the peak is 40, of answered samples only";

  // Nothing answered at all: no line.
  auto none = session(10'000);
  none.timeline = {{kStart, 0, 0, 100}, {kStart + 10'000, 0, 0, 0}};
  EXPECT_TRUE(timelineGeometry(none, 100, 76).lines.empty());
}

TEST(SessionTimeline, AxisEnds) {
  // Live: the axis ends at the last sample.
  auto live = session(std::nullopt);
  live.timeline = {{kStart + 1000, 5, 0, 0}, {kStart + 4000, 5, 0, 0}};
  live.markers = {{"m", kStart + 2000, "Felt lag"}};
  auto g = timelineGeometry(live, 400, 76);
  ASSERT_EQ(g.lines.size(), 1u);
  EXPECT_EQ(g.lines[0].back().x, 400);
  EXPECT_EQ(g.markers, (std::vector<double>{200}));

  // Live without samples, and start equal to end: a span of 1 ms, not 0.
  for (auto d : {session(std::nullopt), session(0)}) {
    d.incidents = {incident(kStart, std::nullopt)};
    d.markers = {{"m", kStart, "Felt lag"}};
    g = timelineGeometry(d, 100, 76);
    ASSERT_EQ(g.incidents.size(), 1u);
    EXPECT_GE(g.incidents[0].width, 2);
    EXPECT_LE(g.incidents[0].x + g.incidents[0].width, 100);
    EXPECT_EQ(g.markers, (std::vector<double>{0}));
  }
}

TEST(SessionTimeline, IncidentSpans) {
  auto d = session(3'600'000);
  d.incidents = {
      incident(kStart - 60'000, kStart + 360'000),         // began before the session
      incident(kStart + 1'800'000, std::nullopt),          // still open: runs to the end
      incident(kStart + 900'000, kStart + 900'010),        // 10 ms: still 2 wide
      incident(kStart + 3'600'000, kStart + 3'700'000),    // at the very end: kept inside
      incident(kStart - 90'000, kStart - 60'000),          // wholly before: none
      incident(kStart + 4'000'000, std::nullopt),          // wholly after: none
      incident(kStart + 1'000, kStart),                    // end before start: none
  };
  const auto g = timelineGeometry(d, 720, 76);
  using S = TimelineGeometry::Span;
  EXPECT_EQ(g.incidents, (std::vector<S>{{0, 72}, {360, 360}, {180, 2}, {718, 2}}));
}

TEST(SessionTimeline, MarkersAndOddSummaries) {
  auto d = session(10'000);
  d.markers = {{"a", kStart + 5'000, ""}, {"b", kStart + 10'000, ""}, {"c", kStart + 12'000, ""},
               {"d", kStart - 1, ""}};
  auto g = timelineGeometry(d, 100, 76);
  // The marker at the very end stays visible; one past the end or before the start is clipped.
  EXPECT_EQ(g.markers, (std::vector<double>{50, 98}));

  // A summary whose end lies before its start: nothing negative, nothing outside.
  SessionDetail odd;
  odd.summary.startTs = kStart;
  odd.summary.endTs = kStart - 5'000;
  odd.timeline = {{kStart - 6'000, 10, 0, 0}, {kStart + 2'000, 20, 0, 0}};
  odd.incidents = {incident(kStart - 6'000, kStart + 1'000)};
  odd.markers = {{"m", kStart, ""}};
  g = timelineGeometry(odd, 100, 76);
  for (const auto& run : g.lines) {
    for (const auto& p : run) {
      EXPECT_GE(p.x, 0);
      EXPECT_LE(p.x, 100);
    }
  }
  for (const auto& s : g.incidents) {
    EXPECT_GE(s.x, 0);
    EXPECT_GE(s.width, 0);
    EXPECT_LE(s.x + s.width, 100);
  }
  for (double m : g.markers) {
    EXPECT_GE(m, 0);
    EXPECT_LE(m + 2, 100);
  }
}

TEST(SessionTimeline, Legend) {
  auto d = session(1000);
  using E = LegendEntry;
  EXPECT_EQ(timelineLegend(d), (std::vector<E>{{"Latency", Token::green}}));
  d.markers = {{"m", kStart, ""}};
  EXPECT_EQ(timelineLegend(d), (std::vector<E>{{"Latency", Token::green}, {"Marked lag", Token::amber}}));
  d.incidents = {incident(kStart, std::nullopt)};
  EXPECT_EQ(timelineLegend(d), (std::vector<E>{{"Latency", Token::green},
                                               {"Incident", Token::redSoft},
                                               {"Marked lag", Token::amber}}));
}

}  // namespace
}  // namespace app::present::session
