/*
 * Checks the exact text, symbols and tokens of the history lists against fixed times, so no result
 * depends on the machine's clock or time zone. FakeTimeText supplies the UTC clock strings and
 * kNow the present moment. Incidents come from one helper, sessions are filled in by each test,
 * and the cases sit mostly in tables that a loop compares row by row. The cases cluster at the
 * edges: rounding ties, minute boundaries, score thresholds, missing ends and reversed times.
 */
#include "core/present/history/rows.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/present/session/score.h"
#include "core/present/testing/fake_time_text.h"

namespace app::present::history {
namespace {

// The first term is midnight and the second adds 62 s, so an incident begun two minutes earlier
// crosses the day boundary.
constexpr uint64_t kNow = 1'709'856'000'000 + 62'000;  // 2024-03-08 00:01:02 UTC

Incident incident(uint64_t start, std::optional<uint64_t> end, double loss,
                  std::optional<double> latency = std::nullopt) {
  Incident i;
  i.id = "incident-" + std::to_string(start);
  i.startTs = start;
  i.endTs = end;
  i.peak.lossPct = static_cast<float>(loss);
  if (latency) i.peak.latencyMs = static_cast<float>(*latency);
  return i;
}

TEST(SessionRow, SubtitleMinutesAndGrade) {
  const testing::FakeTimeText utc;
  auto ended = [](uint64_t lengthMs, bool enough, int64_t score) {
    SessionSummary s;
    s.startTs = 1'709'845'440'000;  // 21:04:00 UTC
    s.endTs = s.startTs + lengthMs;
    s.enoughData = enough;
    s.score = score;
    return s;
  };
  // 59 s is lifted to one minute, and 119 s still shows one because seconds are dropped, not
  // rounded. The scores 96, 85 and 70 each reach a different grade.
  EXPECT_EQ(sessionSubtitle(ended(59'000, true, 96), kNow, utc), "21:04 \u00b7 1m \u00b7 Excellent");
  EXPECT_EQ(sessionSubtitle(ended(119'000, true, 85), kNow, utc), "21:04 \u00b7 1m \u00b7 Good");
  EXPECT_EQ(sessionSubtitle(ended(120'000, true, 70), kNow, utc), "21:04 \u00b7 2m \u00b7 Fair");
  // A zero-length session still shows 1m, and without enough data the grade is a dash whatever the
  // score.
  EXPECT_EQ(sessionSubtitle(ended(0, false, 0), kNow, utc), "21:04 \u00b7 1m \u00b7 \u2014");
  SessionSummary live;
  // With no endTs the length runs up to kNow: 20'000 ms is lifted to 1m, and 185'000 / 60'000
  // gives 3m.
  live.startTs = kNow - 20'000;
  EXPECT_EQ(sessionSubtitle(live, kNow, utc), "Session live \u00b7 1m");
  live.startTs = kNow - 185'000;
  EXPECT_EQ(sessionSubtitle(live, kNow, utc), "Session live \u00b7 3m");
}

TEST(SessionRow, ScoreColourAndText) {
  struct Row {
    bool enough;
    int64_t score;
    Token token;
    const char* text;
  };
  // The pairs 90/89 and 70/69 pin both sides of each colour threshold. The first row has a score
  // of 95 that would be green, showing that missing data overrides the score.
  const Row rows[] = {
      {false, 95, Token::textTertiary, "\u2014"}, {true, 90, Token::green, "90"},
      {true, 89, Token::amber, "89"},            {true, 70, Token::amber, "70"},
      {true, 69, Token::redSoft, "69"},
  };
  for (const auto& r : rows) {
    SessionSummary s;
    s.enoughData = r.enough;
    s.score = r.score;
    EXPECT_EQ(session::scoreToken(s), r.token) << r.score;
    EXPECT_EQ(session::scoreText(s), r.text) << r.score;
  }
  EXPECT_EQ(session::activitySymbol(SessionActivityKind::game), "gamecontroller.fill");
  EXPECT_EQ(session::activitySymbol(SessionActivityKind::call), "waveform");
  EXPECT_EQ(session::activitySymbol(SessionActivityKind::cloudGaming), "cloud.fill");
}

TEST(IncidentRow, TitleAndSymbolPerClass) {
  struct Row {
    IncidentClass c;
    const char* title;
    const char* symbol;
  };
  // gateway shares its title with localNetwork but keeps its own symbol, so the two rows differ
  // only in the icon.
  const Row rows[] = {
      {IncidentClass::localNetwork, "Local network issue", "wifi.exclamationmark"},
      {IncidentClass::ispOrUpstream, "ISP or upstream issue", "network.slash"},
      {IncidentClass::dns, "DNS lookups failing", "textformat.abc.dottedunderline"},
      {IncidentClass::gateway, "Local network issue", "router"},
      {IncidentClass::indeterminate, "Packet loss", "exclamationmark.triangle"},
      {IncidentClass::remoteService, "Remote service issue", "server.rack"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(incidentTitle(r.c), r.title);
    EXPECT_EQ(incidentSymbol(r.c), r.symbol);
  }
}

TEST(IncidentRow, TimeRangeDotAndMetricLine) {
  const testing::FakeTimeText utc;
  // Subtracting 62'000 returns to midnight; another 110'000 ms, or 1 min 50 s, lands on 23:58:10.
  const uint64_t lateYesterday = kNow - 62'000 - 110'000;  // 23:58:10 the day before
  const auto ongoing = incident(lateYesterday, std::nullopt, 40, 812.6);
  const auto overnight = incident(lateYesterday, kNow, 2.5);
  EXPECT_EQ(incidentTimeRange(overnight, kNow, utc), "Yesterday \u00b7 23:58:10 \u2192 00:01:02");
  EXPECT_EQ(incidentTimeRange(ongoing, kNow, utc), "Yesterday \u00b7 23:58:10 \u2192 now");
  EXPECT_EQ(incidentDotToken(ongoing), Token::red);
  EXPECT_EQ(incidentDotToken(overnight), Token::textTertiary);

  struct Row {
    Incident i;
    const char* want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 5'200 - 1'000 gives 4.2 s. The ties 2.5 and 0.5 must become 3 and 1, where rounding half to
  // even would give 2 and 0. The reversed incident must read 0 ms, not the huge number an unsigned
  // 5'000 - 9'000 would wrap to. NaN replaces only the digits, so the units stay.
  const Row rows[] = {
      {incident(1'000, 5'200, 2.5), "4.2 s \u00b7 3% peak loss"},
      {incident(1'000, 5'200, 2.5, 180.4), "4.2 s \u00b7 3% peak loss \u00b7 180 ms"},
      {incident(1'000, 5'200, 2.49), "4.2 s \u00b7 2% peak loss"},
      {incident(1'000, 5'200, 0.5, 180.5), "4.2 s \u00b7 1% peak loss \u00b7 181 ms"},
      {incident(9'000, 5'000, 100), "0 ms \u00b7 100% peak loss"},  // end before start
      {ongoing, "In progress \u00b7 40% peak loss \u00b7 813 ms"},
      {incident(1'000, 5'200, nan, nan), "4.2 s \u00b7 ---% peak loss \u00b7 --- ms"},
  };
  for (const auto& r : rows) EXPECT_EQ(metricSummary(r.i), r.want);
}

TEST(IncidentHistorySummary, CountsAllButTotalsOnlyEndedOnes) {
  struct Row {
    std::vector<Incident> list;
    const char* text;
    const char* symbol;
    Token token;
  };
  const auto open = incident(1'000, std::nullopt, 50);
  // 30'000 + 42'000 ms makes 72 s, or 1m 12s; the third incident ends before it starts, so it adds
  // to the count but not to the total. With only open incidents the total stays at 0 ms, and a
  // single open one is enough to turn the line red.
  const Row rows[] = {
      {{incident(0, 4'200, 1)}, "1 incident \u00b7 4.2 s total", "clock.badge.checkmark", Token::green},
      {{incident(0, 30'000, 1), incident(0, 42'000, 1), incident(9, 3, 1)},
       "3 incidents \u00b7 1m 12s total", "clock.badge.checkmark", Token::green},
      {{open, open, open}, "3 incidents \u00b7 0 ms total", "exclamationmark.circle.fill", Token::red},
      {{open}, "1 incident \u00b7 0 ms total", "exclamationmark.circle.fill", Token::red},
      {{open, incident(0, 4'200, 1)}, "2 incidents \u00b7 4.2 s total",
       "exclamationmark.circle.fill", Token::red},
  };
  for (const auto& r : rows) {
    const auto s = historySummary(r.list);
    EXPECT_EQ(s.text, r.text);
    EXPECT_EQ(s.symbol, r.symbol) << r.text;
    EXPECT_EQ(s.token, r.token) << r.text;
  }
}

TEST(EmptyStates, IncidentBodyUsesTheRetentionLabel) {
  // 168 hours is 7 × 24 and switches the label to days, while 2 stays in hours and 1 takes the
  // singular.
  EXPECT_EQ(incidentsEmptyBody(2),
            "No incidents in the last 2 hours.\nWe'll log anything that goes wrong.");
  EXPECT_EQ(incidentsEmptyBody(168),
            "No incidents in the last 7 days.\nWe'll log anything that goes wrong.");
  EXPECT_EQ(incidentsEmptyBody(1),
            "No incidents in the last 1 hour.\nWe'll log anything that goes wrong.");
  // Pins the order of kSections as well as the titles.
  EXPECT_EQ(sectionTitle(kSections[0]), "Sessions");
  EXPECT_EQ(sectionTitle(kSections[1]), "Incidents");
}

}  // namespace
}  // namespace app::present::history
