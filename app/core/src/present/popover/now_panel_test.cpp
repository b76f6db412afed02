/*
 * Checks the decisions behind the popover's main panel: when the internet controls chip appears,
 * which card is chosen, which state colours what, and the order of the navigation rows. The two
 * builders below fill only the fields those decisions depend on, and the tables then vary them row
 * by row.
 */
#include "present/popover/now_panel.h"

#include <gtest/gtest.h>

namespace app::present::popover {
namespace {

// Takes the connection state and the network state separately because the display state depends on
// both, and several rows make them disagree.
Status statusOf(ConnectionState state, NetworkStateKind net, int64_t up, int64_t total) {
  Status s;
  s.state = state;
  s.netState = net;
  s.internetControlsUp = up;
  s.internetControlsTotal = total;
  return s;
}

SessionSummary session(const char* id, bool finished) {
  SessionSummary s;
  s.id = id;
  // Only the presence of an end time marks a session as finished; the number itself is not
  // checked.
  if (finished) s.endTs = 1000;
  return s;
}

TEST(NowPanel, InternetControlsChipOnlyWhenSomethingIsWorthSaying) {
  using CS = ConnectionState;
  using NS = NetworkStateKind;
  struct Row {
    CS state;
    NS net;
    int64_t up, total;
    bool shown;
  };
  // With a healthy display state the chip depends on up differing from total, so 3 of 2 shows it
  // just as 1 of 2 does. A total of 0 or −1 hides it before the state is considered, which is why
  // the two incident rows expect false.
  const Row rows[] = {
      {CS::healthy, NS::healthy, 2, 2, false},   // all is well
      {CS::healthy, NS::healthy, 1, 2, true},    // one control silent
      {CS::degraded, NS::healthy, 2, 2, true},   // trouble, every control answers
      {CS::healthy, NS::unstable, 2, 2, true},   // the display state counts, not the raw one
      {CS::incident, NS::healthy, 0, 0, false},  // no controls configured
      {CS::incident, NS::down, 0, -1, false},
      {CS::healthy, NS::healthy, 3, 2, true},    // up ≠ total either way
  };
  for (const Row& r : rows) {
    EXPECT_EQ(shouldShowInternetControls(statusOf(r.state, r.net, r.up, r.total)), r.shown)
        << static_cast<int>(r.state) << " " << r.up << "/" << r.total;
  }
}

TEST(NowPanel, CardChoice) {
  using K = CardChoice::Kind;
  // The open session comes first, so the expected recap index is 1: a position in this full list,
  // not among the finished ones, where it would be 0.
  const std::vector<SessionSummary> mixed = {session("open", false), session("A", true),
                                             session("B", true)};
  const std::vector<SessionSummary> onlyOpen = {session("open", false)};
  struct Row {
    const char* name;
    bool custom, detected;
    std::vector<SessionSummary> sessions;
    CardChoice want;
  };
  const Row rows[] = {
      {"custom target, nothing detected", true, false, mixed, {K::realtime, 0}},
      {"detected application", false, true, mixed, {K::realtime, 0}},
      {"first finished session, open skipped", false, false, mixed, {K::recap, 1}},
      {"only open sessions", false, false, onlyOpen, {}},
      {"no sessions", false, false, {}, {}},
  };
  for (const Row& r : rows) EXPECT_EQ(chooseCard(r.custom, r.detected, r.sessions), r.want) << r.name;
}

// A healthy connection on a network that is down keeps its tiles healthy while the chart turns
// red, and a recovering network turns it amber. Using one state for both would fail these rows.
TEST(NowPanel, TilesTakeTheRawStateAndTheChartTheDisplayState) {
  struct Row {
    const char* name;
    ConnectionState state;
    NetworkStateKind net;
    // Two samples are enough for the chart and one is not, since a line needs two points.
    std::size_t samples;
    bool network;
    NowPanelLook want;
  };
  using CS = ConnectionState;
  using NS = NetworkStateKind;
  const Row rows[] = {
      {"healthy but the network is down", CS::healthy, NS::down, 2, true,
       {CS::healthy, true, false, {}, true, Token::red}},
      {"one sample: no chart", CS::healthy, NS::healthy, 1, false,
       {CS::healthy, false, false, {}, false, Token::green}},
      {"degraded", CS::degraded, NS::healthy, 300, true,
       {CS::degraded, true, false, {}, true, Token::amber}},
      {"recovering network", CS::healthy, NS::recovering, 0, false,
       {CS::healthy, false, false, {}, false, Token::amber}},
  };
  for (const Row& r : rows) {
    NowPanelInputs in;
    // No controls are configured, so the chip stays hidden in each row, even the degraded one;
    // with the other inputs at their defaults, the card is the empty choice.
    in.status = statusOf(r.state, r.net, 0, 0);
    in.latencySamples = r.samples;
    in.hasNetworkContext = r.network;
    EXPECT_EQ(nowPanelLook(in), r.want) << r.name;
  }
}

TEST(NowPanel, NavigationRowsInOrder) {
  auto rows = navRows();
  const std::pair<std::string_view, Route> want[] = {
      {"History", Route::history()},
      {"Session Preflight", Route::preflight()},
      {"Network Report", Route::report()},
      {"Settings", Route::settingsList()},
  };
  // ASSERT ends the test on a size mismatch, so the loop cannot index past the end of the expected
  // list.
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
