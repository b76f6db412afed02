/*
 * Checks how the Now panel turns a status and a few inputs into what it shows. Small helpers build
 * a Status or a session, and tables of rows run through shouldShowInternetControls, chooseCard,
 * nowPanelLook and navRows. Most panel tests go through nowPanelLook, which calls applyStatus
 * first and then adds the parts that do not depend on the status. Two of the tables hold functions
 * that alter a common starting status, so each row differs from its neighbours only in the cause
 * it names.
 */
#include "core/present/popover/now_panel.h"

#include <gtest/gtest.h>

#include "core/present/shell/metric_tiles.h"

namespace app::present::popover {
namespace {

// Sets the raw state and the network state separately, because displayState may differ from the
// raw one. Source, pause flag and measure block keep their defaults, which the tests rely on to
// count as measured.
Status statusOf(ConnectionState state, NetworkStateKind net, int64_t up, int64_t total) {
  Status s;
  s.state = state;
  s.netState = net;
  s.internetControlsUp = up;
  s.internetControlsTotal = total;
  return s;
}

// An unset endTs marks an open session; chooseCard tests only whether it is set, so the value 1000
// has no meaning of its own.
SessionSummary session(const char* id, bool finished) {
  SessionSummary s;
  s.id = id;
  if (finished) s.endTs = 1000;
  return s;
}

// The rows follow the order of the checks: a total of zero or less hides the chip at once, then a
// display state other than healthy shows it, and only then do the two counts decide.
TEST(NowPanel, InternetControlsChipOnlyWhenSomethingIsWorthSaying) {
  using CS = ConnectionState;
  using NS = NetworkStateKind;
  struct Row {
    CS state;
    NS net;
    int64_t up, total;
    bool shown;
  };
  const Row rows[] = {
      {CS::healthy, NS::healthy, 2, 2, false},   // all is well
      {CS::healthy, NS::healthy, 1, 2, true},    // one control silent
      {CS::degraded, NS::healthy, 2, 2, true},   // trouble, every control answers
      {CS::healthy, NS::unstable, 2, 2, true},   // the display state counts, not the raw one
      {CS::incident, NS::healthy, 0, 0, false},  // no controls configured
      {CS::incident, NS::down, 0, -1, false},
      {CS::healthy, NS::healthy, 3, 2, true},    // up ≠ total either way
  };
  // The state and the counts are printed on failure, since the rows carry no name.
  for (const Row& r : rows) {
    EXPECT_EQ(shouldShowInternetControls(statusOf(r.state, r.net, r.up, r.total)), r.shown)
        << static_cast<int>(r.state) << " " << r.up << "/" << r.total;
  }
}

TEST(NowPanel, CardChoice) {
  using K = CardChoice::Kind;
  // The open session sits at index 0, so the expected recap index 1 proves both that it is skipped
  // and that the search stops at "A" before reaching "B".
  const std::vector<SessionSummary> mixed = {session("open", false), session("A", true),
                                             session("B", true)};
  const std::vector<SessionSummary> onlyOpen = {session("open", false)};
  struct Row {
    const char* name;
    bool custom, detected;
    std::vector<SessionSummary> sessions;
    CardChoice want;
  };
  // The first two rows contain finished sessions as well, so they show that a target or an
  // application wins over a recap. An empty want is the default choice: kind none, index 0.
  const Row rows[] = {
      {"custom target, nothing detected", true, false, mixed, {K::realtime, 0}},
      {"detected application", false, true, mixed, {K::realtime, 0}},
      {"first finished session, open skipped", false, false, mixed, {K::recap, 1}},
      {"only open sessions", false, false, onlyOpen, {}},
      {"no sessions", false, false, {}, {}},
  };
  for (const Row& r : rows) EXPECT_EQ(chooseCard(r.custom, r.detected, r.sessions), r.want) << r.name;
}

TEST(NowPanel, TilesTakeTheRawStateAndTheChartTheDisplayState) {
  struct Row {
    const char* name;
    ConnectionState state;
    NetworkStateKind net;
    std::size_t samples;
    bool network;
    NowPanelLook want;
  };
  using CS = ConnectionState;
  using NS = NetworkStateKind;
  // The expected looks are filled by position, in the declaration order of NowPanelLook. A field
  // added in the middle of that struct shifts the values after it, so these rows must change with
  // it. In the first row the tiles stay healthy while the chart is red, because only the display
  // state counts the network that is down.
  const Row rows[] = {
      {"healthy but the network is down", CS::healthy, NS::down, 2, true,
       {CS::healthy, true, false, {}, true, Token::red, true, true, std::nullopt}},
      {"one sample: no chart", CS::healthy, NS::healthy, 1, false,
       {CS::healthy, false, false, {}, false, Token::green, true, true, std::nullopt}},
      {"degraded", CS::degraded, NS::healthy, 300, true,
       {CS::degraded, true, false, {}, true, Token::amber, true, true, std::nullopt}},
      {"recovering network", CS::healthy, NS::recovering, 0, false,
       {CS::healthy, false, false, {}, false, Token::amber, true, true, std::nullopt}},
  };
  for (const Row& r : rows) {
    NowPanelInputs in;
    // A controls total of 0 keeps the chip hidden even in the degraded row, so this table tests
    // the states alone.
    in.status = statusOf(r.state, r.net, 0, 0);
    // The rows with 2 and 1 samples sit on both sides of kSparklineMinSamples. The chart's colour
    // is set even when the chart is hidden.
    in.latencySamples = r.samples;
    in.hasNetworkContext = r.network;
    EXPECT_EQ(nowPanelLook(in), r.want) << r.name;
  }
}

// With nothing measured the panel shows no figure and no colour of a state:
// the tiles read "---", the chart turns grey, the controls chip (which would
// call refused echoes "0/2 reachable") goes.
TEST(NowPanel, NothingMeasuredShowsNoFiguresAndNoStateColour) {
  struct Row {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(Status&);
  };
  // Each change alone must make isMeasured() false; the first two alter the source, the others the
  // measure block and the pause flag.
  const Row rows[] = {
      {"no status yet", [](Status& s) { s.source = StatusSource::connecting; }},
      {"service not running", [](Status& s) { s.source = StatusSource::serviceDown; }},
      {"ICMP refused", [](Status& s) { s.measureBlock = MeasureBlock::icmpNotPermitted; }},
      {"paused", [](Status& s) { s.monitoringPaused = true; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    NowPanelInputs in;
    // What a refused ICMP socket looked like: every echo lost.
    in.status = statusOf(ConnectionState::incident, NetworkStateKind::down, 0, 2);
    in.status.metrics = Metrics{std::nullopt, 0, 100};
    // 40 samples are above the minimum of 2, so the chart must stay visible although nothing is
    // measured now.
    in.latencySamples = 40;
    // Before this change the status is an incident with 0 of 2 controls up, which would show the
    // chip. Its absence below is therefore due to the missing measurement.
    r.change(in.status);
    const NowPanelLook look = nowPanelLook(in);
    EXPECT_FALSE(look.tilesMeasured);
    EXPECT_FALSE(look.showInternetControls);
    EXPECT_TRUE(look.showSparkline) << "what was measured before stays, in grey";
    EXPECT_FALSE(look.sparklineMulticolor);
    EXPECT_EQ(look.sparklineColor, Token::neutral);
    // The tiles are built from the same status by separate code, so this checks that both sides
    // agree on what unmeasured means.
    for (const auto& tile : shell::metricTiles(in.status)) {
      EXPECT_EQ(tile.value, "---") << tile.label;
      EXPECT_EQ(tile.color, Token::textFaint) << tile.label;
    }
  }
}

// The store note follows the service's word on its writes, beside live
// figures too; a service that is gone says nothing about them.
TEST(NowPanel, StoreNoteWhileHistoryIsNotSaved) {
  struct Row {
    const char* name;
    void (*change)(Status&);
    std::optional<std::string> note;
  };
  // The last character picks the form: "disk full" has no full stop and gets the prefix, while the
  // sentence ending in one is passed on unchanged. In the last row the problem text is still set,
  // but the source is no longer the service, so applyStatus drops the note.
  const Row rows[] = {
      {"writes succeed", [](Status&) {}, std::nullopt},
      {"disk full", [](Status& s) { s.storeProblem = "disk full"; },
       "History is not being saved: disk full"},
      {"read-only, while paused",
       [](Status& s) {
         s.storeProblem = "read-only";
         s.monitoringPaused = true;
       },
       "History is not being saved: read-only"},
      {"an older service holds the history",
       [](Status& s) { s.storeProblem = "an older Korvanelle service is still running"; },
       "History is not being saved: an older Korvanelle service is still running"},
      {"a damaged history set aside: a sentence of its own",
       [](Status& s) {
         s.storeProblem =
             "The damaged history was set aside; new history is being saved.";
       },
       "The damaged history was set aside; new history is being saved."},
      {"service gone since",
       [](Status& s) {
         s.storeProblem = "disk full";
         s.source = StatusSource::serviceDown;
       },
       std::nullopt},
  };
  for (const Row& r : rows) {
    NowPanelInputs in;
    in.status = statusOf(ConnectionState::healthy, NetworkStateKind::healthy, 2, 2);
    // The change comes after the healthy baseline is assigned; the other way round the assignment
    // would wipe it out.
    r.change(in.status);
    EXPECT_EQ(nowPanelLook(in).storeNote, r.note) << r.name;
  }
}

// Title and route are checked as a pair, so two rows with swapped targets fail even if the titles
// are in order.
TEST(NowPanel, NavigationRowsInOrder) {
  auto rows = navRows();
  const std::pair<std::string_view, Route> want[] = {
      {"History", Route::history()},
      {"Session Preflight", Route::preflight()},
      {"Network Report", Route::report()},
      {"Settings", Route::settingsList()},
  };
  // ASSERT stops the test on a size mismatch, before the loop could index past the end of want.
  ASSERT_EQ(rows.size(), std::size(want));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].title, want[i].first);
    EXPECT_EQ(rows[i].route, want[i].second);
  }
  EXPECT_EQ(rows[0].symbol, "clock");
  EXPECT_EQ(rows[1].symbol, "checkmark.shield");
  EXPECT_EQ(rows[2].symbol, "chart.bar");
  EXPECT_EQ(rows[3].symbol, "gearshape");
}

}  // namespace
}  // namespace app::present::popover
