/*
 * Checks the texts, marks and chart geometry of the incident detail by building incidents by hand
 * and comparing the results exactly. Tables of rows hold the inputs next to the expected output,
 * and a row's own text is streamed into the failure message so that a failing row can be found.
 * Times go through a fake TimeText that reads as UTC here, so the expected strings do not depend
 * on the machine's zone. The chart tests share one helper that turns three plain lists of losses
 * into a detail.
 */
#include "core/present/history/incident_detail.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/present/testing/fake_time_text.h"

namespace app::present::history {
namespace {

// The rows fix the order of precedence: a detail wins whatever the other flags say, a listed
// incident wins whether or not a fetch is pending, and the fetch decides only when both are
// missing.
TEST(IncidentDetailState, DetailThenListThenLoadingOrNotFound) {
  struct Row {
    bool detail, listed, pending;
    DetailState want;
  };
  const Row rows[] = {
      {true, false, false, DetailState::detailed}, {true, true, true, DetailState::detailed},
      {false, true, true, DetailState::listed},    {false, true, false, DetailState::listed},
      {false, false, true, DetailState::loading},  {false, false, false, DetailState::notFound},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(detailState(r.detail, r.listed, r.pending), r.want)
        << r.detail << r.listed << r.pending;
  }
}

// The headline says what the stored verdict says, whatever its class alone
// is called in the lists.
TEST(IncidentDetail, HeadlineNamesWhatTheVerdictBlames) {
  using Tag = Verdict::CulpritTag;
  using Class = IncidentClass;
  struct Row {
    Tag culprit;
    Class cls;
    const char* verdict;
    const char* headline;
  };
  // The two local rows differ in their verdict sentence but expect one headline, so the headline
  // has to follow the culprit tag and not the wording.
  const Row rows[] = {
      {Tag::local, Class::localNetwork,
       "Likely local network or router issue \u2014 the default gateway stopped responding.",
       "Local network issue"},
      {Tag::local, Class::localNetwork,
       "Likely your Wi-Fi signal \u2014 -75 dBm is weak. Moving closer to the router may fix it.",
       "Local network issue"},
      {Tag::ispOrUpstream, Class::ispOrUpstream, "Likely ISP or upstream issue",
       "ISP or upstream issue"},
      {Tag::dns, Class::dns, "DNS lookups are failing", "DNS lookups failing"},
      {Tag::remoteService, Class::remoteService, "Tracked Arena path is degraded",
       "Remote service issue"},
      // Inconclusive, or an older row's server culprit: the class says it.
      {Tag::inconclusive, Class::indeterminate, "Connection is losing 12% of packets",
       "Packet loss"},
      {Tag::legacyOutside, Class::gateway, "The server stopped answering", "Local network issue"},
      // A class that the verdict outgrew in an older row: the verdict wins.
      {Tag::ispOrUpstream, Class::localNetwork, "Likely ISP or upstream issue",
       "ISP or upstream issue"},
  };
  for (const auto& r : rows) {
    Incident i;
    i.verdict = {r.verdict, r.culprit};
    i.classification = r.cls;
    EXPECT_EQ(headline(i), r.headline) << r.verdict;
  }
}

TEST(IncidentDetail, SubheadlineAndTimingRows) {
  const testing::FakeTimeText utc;
  Incident open;
  // The stamp counts milliseconds, so its last three digits, 123, come back as the fraction in the
  // exact text. No end is set, which makes the incident read as ongoing.
  open.startTs = 1'709'845'495'123;
  open.confidence = static_cast<float>(0.8);
  EXPECT_EQ(subheadline(open), "ongoing \u00b7 confidence 80%");
  auto rows = timingRows(open, utc);
  EXPECT_EQ(rows[0].label, "Started");
  EXPECT_EQ(rows[0].value, "2024-03-07 21:04:55.123 UTC");
  EXPECT_EQ(rows[1].label, "Ended");
  EXPECT_EQ(rows[1].value, "Still ongoing");
  EXPECT_EQ(rows[2].label, "Duration");
  EXPECT_EQ(rows[2].value, "In progress");

  Incident ended = open;
  // 4,200 ms after 21:04:55.123 is 21:04:59.323, and the same difference reads "4.2 s" as the
  // duration.
  ended.endTs = open.startTs + 4'200;
  // As a 32-bit float 0.29 is about 0.28999999, so simply cutting the percentage to a whole number
  // would give 28.
  ended.confidence = static_cast<float>(0.29);
  EXPECT_EQ(subheadline(ended), "lasted 4.2 s \u00b7 confidence 29%");
  rows = timingRows(ended, utc);
  EXPECT_EQ(rows[1].value, "2024-03-07 21:04:59.323 UTC");
  EXPECT_EQ(rows[2].value, "4.2 s");

  // 0.999 must not read as full confidence, so plain rounding would fail here just as plain
  // cutting fails for 0.29. Only 1.0 reads 100%, and a value that is not a number gives dashes.
  const std::pair<double, const char*> confidences[] = {
      {static_cast<float>(0.999), "99%"}, {1.0, "100%"},
      {std::numeric_limits<double>::quiet_NaN(), "---"}};
  for (const auto& [c, want] : confidences) {
    ended.confidence = c;
    EXPECT_EQ(subheadline(ended), std::string("lasted 4.2 s \u00b7 confidence ") + want);
  }
  ended.endTs = open.startTs - 1;  // an end before the start reads as no length
  // IncidentTimestamp::duration takes an unsigned length, so a difference of -1 passed on as it is
  // would wrap to an enormous one.
  EXPECT_EQ(timingRows(ended, utc)[2].value, "0 ms");
}

TEST(IncidentDetail, NetworkRowAndEvidenceMarks) {
  struct Row {
    NetworkContextInfo n;
    const char* symbol;
    const char* name;
    std::optional<std::string> signal;
  };
  using K = NetworkContextInfo::Kind;
  // The Ethernet row carries -40 to show that a signal is dropped for anything but Wi-Fi, and the
  // second row that 0 on Wi-Fi gives no signal text. Empty names fall back to one made from the
  // kind, while a name with markup in it comes through unchanged.
  const Row rows[] = {
      {{K::wifi, "Home", false, -61, 0, 6, 0}, "wifi", "Home", "-61 dBm at the time"},
      {{K::wifi, "", true, 0, 0, 6, 0}, "wifi", "Wi-Fi + VPN", std::nullopt},
      {{K::ethernet, "", false, -40, 0, 0, 0}, "cable.connector", "Ethernet", std::nullopt},
      {{K::other, "<b>x</b>", false, 0, 0, 0, 0}, "network", "<b>x</b>", std::nullopt},
  };
  for (const auto& r : rows) {
    const auto row = networkRow(r.n);
    EXPECT_EQ(row.symbol, r.symbol);
    EXPECT_EQ(row.name, r.name);
    EXPECT_EQ(row.signal, r.signal) << r.name;
  }
  EXPECT_EQ(evidenceSymbol(true), "checkmark");
  EXPECT_EQ(evidenceToken(true), Token::green);
  EXPECT_EQ(evidenceSymbol(false), "xmark");
  EXPECT_EQ(evidenceToken(false), Token::red);
}

// Builds a detail from the losses of the three phases. One counter runs on through all the lists,
// from 2000 in steps of 1000, so the samples keep rising in time from one phase to the next.
IncidentDetail series(std::vector<double> before, std::vector<double> during,
                      std::vector<double> after) {
  IncidentDetail d;
  uint64_t ts = 1000;
  // The pairs hold pointers, so push_back reaches the lists inside d although each pair is copied.
  for (auto [list, values] : {std::pair{&d.before, &before}, {&d.during, &during}, {&d.after, &after}}) {
    for (double v : *values) list->push_back({ts += 1000, 20, 1, v});
  }
  return d;
}

TEST(LossChart, ScaleStepsAndBand) {
  const double W = 300, H = 60;
  // Nine points, the largest loss 50: it lies 4 below the top, 0 % 4 above the bottom.
  auto c = lossChart(series({0, 0, 0}, {50, 25, 50}, {0, 0, 0}), W, H);
  ASSERT_EQ(c.points.size(), 9u);
  EXPECT_TRUE(c.drawLine);
  // Nine points leave eight gaps of 300 / 8 = 37.5, so index 3 lies at 112.5. Heights run from 56
  // for 0 % to 4 for 50 %, a span of 52, so a loss of 25 lies at 56 - 26 = 30.
  EXPECT_EQ(c.points[0], (ChartPoint{0, 56}));
  EXPECT_EQ(c.points[3], (ChartPoint{112.5, 4}));
  EXPECT_EQ(c.points[4], (ChartPoint{150, 30}));
  EXPECT_EQ(c.points[8], (ChartPoint{300, 56}));
  // The band starts at the last point before the incident (index 2) and
  // ends at its last point (index 5).
  EXPECT_EQ(c.band, (ChartRect{75, 0, 112.5, 60}));

  struct Row {
    const char* what;
    IncidentDetail d;
    size_t points;
    bool line;
    std::optional<ChartRect> band;
  };
  // The bands follow from the gaps: five points are 75 apart, so indexes 0 to 1 give a width of
  // 75, and three points are 150 apart, so indexes 0 to 2 give 300. A single point has no width of
  // its own, and its band of 2 is centred on x = 0, hence the -1.
  const Row rows[] = {
      {"no points", series({}, {}, {}), 0, false, std::nullopt},
      {"one during point: 2 wide on the left edge", series({}, {7}, {}), 1, false,
       ChartRect{-1, 0, 2, 60}},
      {"no during: no band", series({1, 2}, {}, {3}), 3, true, std::nullopt},
      {"before empty: the band starts at the first point", series({}, {5, 5}, {0, 0, 0}), 5, true,
       ChartRect{0, 0, 75, 60}},
      {"during at the end", series({0}, {9, 9}, {}), 3, true, ChartRect{0, 0, 300, 60}},
  };
  for (const auto& r : rows) {
    const auto chart = lossChart(r.d, W, H);
    EXPECT_EQ(chart.points.size(), r.points) << r.what;
    EXPECT_EQ(chart.drawLine, r.line) << r.what;
    EXPECT_EQ(chart.band, r.band) << r.what;
  }
}

TEST(LossChart, AllZeroAndUnusableLossesLieOnTheBaseline) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // With every loss at 0 the scale is still 1, so nothing is divided by zero and y is 60 - 4 = 56.
  // In the second series the infinite value must be zeroed before the largest loss is taken, and
  // -3 must not fall below the baseline.
  for (const auto& d : {series({0, 0}, {0}, {0}), series({nan}, {inf}, {-3})}) {
    for (const auto& p : lossChart(d, 100, 60).points) EXPECT_EQ(p.y, 56);
  }
  EXPECT_FALSE(hasSeries(series({}, {}, {})));
  EXPECT_TRUE(hasSeries(series({}, {}, {1})));
}

}  // namespace
}  // namespace app::present::history
