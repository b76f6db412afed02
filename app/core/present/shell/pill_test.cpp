/*
 * Feeds hand-built Status values through the pill, icon and tray-face functions and compares the
 * results with literal expectations. The tests follow the data outwards: first the text and its
 * figure and unit, then the image and dot for a display state, then the whole tray face with its
 * tooltip. They share one helper that fills in the state, latency, loss and network fields and
 * leaves the rest at their defaults. The last test starts from the same helper and alters one
 * condition at a time to show that an unmeasured status hides the figure.
 */
#include "core/present/shell/pill.h"

#include <gtest/gtest.h>

#include <limits>

namespace app::present::shell {
namespace {

// Figures cross the wire as 32-bit floats: the rows store them that way.
Status status(ConnectionState state, std::optional<float> latency, float lossPct = 0,
              float ewmaLoss = 0, NetworkStateKind net = NetworkStateKind::healthy) {
  // Fields not assigned below keep their defaults, so a status from this helper counts as measured
  // until a test changes its source, pause or block.
  Status s;  // as the service sends it
  s.state = state;
  // Without a latency the metric is left untouched instead of being set to 0, which would read as
  // a real "0ms" and not as "---".
  if (latency) s.metrics.latencyMs = *latency;
  s.metrics.lossPct = lossPct;
  s.ewmaLoss = ewmaLoss;
  s.netState = net;
  return s;
}

TEST(PillText, ByMetricAndDuringAnIncident) {
  // Converting NaN, infinity or a value beyond the integer's range to an integer is undefined in
  // C++, so the rows using these, and 1e30, need the placeholder chosen before any cast.
  constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
  constexpr auto inf = std::numeric_limits<float>::infinity();
  using CS = ConnectionState;
  using MM = MenuBarMetric;
  struct Row {
    const char* name;
    Status status;
    MenuBarMetric metric;
    std::optional<std::string> want;
  };
  // 0.125 is exact in binary, so 12.5 is a true tie and shows that halves round away from zero: 13
  // beats 10.9 cut to 10. The 0.29 row shows why the smoothed loss is rounded: as a float it lies
  // just under 0.29, so cutting would give 28, no better than the window's 28.999 cut to 28. In
  // the last two rows one bad input is enough for "---", even though the other loss is a usable
  // number.
  const Row rows[] = {
      {"ping cuts the fraction", status(CS::healthy, 23.9f), MM::ping, "23ms"},
      {"ping while degraded", status(CS::degraded, 180.2f), MM::ping, "180ms"},
      {"ping without a latency", status(CS::healthy, std::nullopt), MM::ping, "---"},
      {"ping not a number", status(CS::healthy, nan), MM::ping, "---"},
      {"ping infinite", status(CS::degraded, inf), MM::ping, "---"},
      {"ping beyond 64 bits", status(CS::healthy, 1e30f), MM::ping, "---"},
      {"loss cuts the fraction", status(CS::healthy, 20, 4.9f), MM::loss, "4%"},
      {"loss not a number", status(CS::healthy, 20, nan), MM::loss, "---"},
      {"icon only", status(CS::healthy, 20), MM::none, std::nullopt},
      {"icon only while degraded", status(CS::degraded, 20, 3), MM::none, std::nullopt},
      // Incident: max(A, B), A the smoothed loss rounded, B the loss cut.
      {"12.5 rounds up beats 10.9 cut", status(CS::incident, 20, 10.9f, 0.125f), MM::ping, "13%"},
      {"window loss beats smoothed", status(CS::incident, 20, 40.0f, 0.02f), MM::ping, "40%"},
      {"incident whatever the metric", status(CS::incident, 20, 10.9f, 0.125f), MM::none, "13%"},
      {"incident with loss metric", status(CS::incident, 20, 40.0f, 0.02f), MM::loss, "40%"},
      {"network down is an incident",
       status(CS::healthy, 20, 100.0f, 1.0f, NetworkStateKind::down), MM::ping, "100%"},
      {"0.29 through a float cuts to 28 and rounds to 29",
       status(CS::incident, std::nullopt, 28.999f, 0.29f), MM::ping, "29%"},
      {"incident smoothed loss not a number", status(CS::incident, 20, 5, nan), MM::ping, "---"},
      {"incident window loss infinite", status(CS::incident, 20, inf, 0.1f), MM::none, "---"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(pillText(r.status, r.metric), r.want) << r.name;
  }
}

// The parts are compared separately because joined text could not show where the figure ends, and
// the square icon draws the figure without its unit.
TEST(PillText, FigureAndUnitSplitForTheSquareIcon) {
  EXPECT_EQ(pill(status(ConnectionState::healthy, 23.9f), MenuBarMetric::ping),
            (Pill{"23", "ms"}));
  // The placeholder has an empty unit, so joining the parts gives "---" and not "---ms".
  EXPECT_EQ(pill(status(ConnectionState::healthy, std::nullopt), MenuBarMetric::ping),
            (Pill{"---", ""}));
  EXPECT_EQ(pill(status(ConnectionState::incident, 20, 10.9f, 0.125f), MenuBarMetric::none),
            (Pill{"13", "%"}));
}

TEST(StateIcons, OneImageAndDotColourPerDisplayState) {
  struct Row {
    Status status;
    StateIcon want;
  };
  // The first three rows leave the network healthy, so the connection state decides. In the others
  // the network state makes the result worse: unstable and recovering lift healthy to degraded,
  // and down gives an incident from healthy and degraded alike.
  const Row rows[] = {
      {status(ConnectionState::healthy, 20), {"MenuBarPulse-healthy", Token::green}},
      {status(ConnectionState::degraded, 20), {"MenuBarPulse-degraded", Token::amber}},
      {status(ConnectionState::incident, 20), {"MenuBarPulse-incident", Token::red}},
      {status(ConnectionState::healthy, 20, 0, 0, NetworkStateKind::unstable),
       {"MenuBarPulse-degraded", Token::amber}},
      {status(ConnectionState::healthy, 20, 0, 0, NetworkStateKind::recovering),
       {"MenuBarPulse-degraded", Token::amber}},
      {status(ConnectionState::healthy, 20, 0, 0, NetworkStateKind::down),
       {"MenuBarPulse-incident", Token::red}},
      {status(ConnectionState::degraded, 20, 0, 0, NetworkStateKind::down),
       {"MenuBarPulse-incident", Token::red}},
  };
  for (const auto& r : rows) {
    // The rows have no name of their own, so the expected image name labels a failure.
    EXPECT_EQ(stateIcon(r.status.displayState()), r.want) << r.want.imageName;
  }
}

TEST(TrayFace, FigureAloneOnTheIconWholeTextInTheToolTip) {
  const TrayFace ping = trayFace(status(ConnectionState::healthy, 23.9f), MenuBarMetric::ping);
  EXPECT_EQ(ping.state, ConnectionState::healthy);
  EXPECT_EQ(ping.figure, "23");
  EXPECT_EQ(ping.toolTip, "Korvanelle \u2014 23 ms");

  // The metric is none and the latency is absent, yet a figure is still due: a network that is
  // down displays as an incident, and both loss figures come to 100 (1 × 100 rounded, and 100
  // cut).
  const TrayFace down = trayFace(
      status(ConnectionState::healthy, std::nullopt, 100, 1, NetworkStateKind::down),
      MenuBarMetric::none);
  EXPECT_EQ(down.state, ConnectionState::incident);
  EXPECT_EQ(down.figure, "100");
  EXPECT_EQ(down.toolTip, "Korvanelle \u2014 100%");

  // With no incident, the metric none drops the figure, and the tooltip then ends after the
  // product name without a dash.
  const TrayFace none = trayFace(status(ConnectionState::degraded, 23), MenuBarMetric::none);
  EXPECT_EQ(none.figure, std::nullopt);
  EXPECT_EQ(none.toolTip, "Korvanelle");

  // Faces compare by what is drawn: a new fraction of a millisecond is the
  // same face, so the tray does not redraw.
  EXPECT_EQ(trayFace(status(ConnectionState::healthy, 23.1f), MenuBarMetric::ping), ping);
  // 23.1 is cut to the same "23" as 23.9, so the state alone makes these faces differ, and a
  // change of colour still leads to a redraw.
  EXPECT_NE(trayFace(status(ConnectionState::degraded, 23.1f), MenuBarMetric::ping), ping);
  EXPECT_EQ(trayDot(ping), Token::green);
  EXPECT_EQ(trayDot(down), Token::red);
}

// The tray is what the user sees most: with nothing measured it never shows
// a green dot or a figure (a paused service used to keep "0" on green; a
// refused ICMP socket showed a red "100").
TEST(TrayFace, GreyDotAndTheReasonWhenNothingIsMeasured) {
  struct Row {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(Status&);
    const char* toolTip;
  };
  const Row rows[] = {
      {"before the first status", [](Status& s) { s.source = StatusSource::connecting; },
       "Korvanelle \u2014 Connecting\u2026"},
      {"service missing",
       [](Status& s) {
         // The reason becomes the tooltip's second line, below the title, as the expected text
         // shows.
         s.source = StatusSource::serviceDown;
         s.sourceReason = "zr-daemon was not found next to Korvanelle";
       },
       "Korvanelle \u2014 Service not running\nzr-daemon was not found next to Korvanelle"},
      {"ICMP refused: the service's loss is no figure",
       [](Status& s) { s.measureBlock = MeasureBlock::icmpNotPermitted; },
       "Korvanelle \u2014 Can't measure: ICMP is not permitted\n"
       "Fix: sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\""},
      {"paused", [](Status& s) { s.monitoringPaused = true; }, "Korvanelle \u2014 Recording paused"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Every metric is tried, since ping, loss and none reach their figure by different rules and
    // the neutral face has to override them all.
    for (MenuBarMetric metric : kAllMenuBarMetrics) {
      // An incident with full loss, as a refused ICMP socket looked before.
      Status s = status(ConnectionState::incident, 0, 100, 1, NetworkStateKind::down);
      // The change comes after a full incident has been set up, so without the neutral rule this
      // face would be red with "100".
      r.change(s);
      const TrayFace face = trayFace(s, metric);
      EXPECT_TRUE(face.neutral);
      EXPECT_EQ(face.figure, std::nullopt);
      EXPECT_EQ(trayDot(face), Token::neutral);
      EXPECT_EQ(face.toolTip, r.toolTip);
    }
  }
}

}  // namespace
}  // namespace app::present::shell
