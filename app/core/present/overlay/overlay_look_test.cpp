/*
 * Pins down the overlay card's wording, colours and layout choices, first for the single text
 * helpers and then for whole cards built by overlayLook. Small builders make a sample history, a
 * status with a server leg and a status with network metrics; each test then changes the fields it
 * is about. Several tests keep changing one status from step to step, so the order of their lines
 * matters. Default fields count as well: an empty title or an unset optional shows that a part is
 * left out at that size.
 */
#include "core/present/overlay/overlay_look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace app::present::overlay {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The same inputs run through the latency and tile forms, which must differ only by the unit. The
// loss form is checked apart because it takes a plain number that cannot be absent.
TEST(OverlayTexts, FiguresAreCutTowardZeroWithAPlaceholder) {
  struct Case {
    std::optional<double> v;
    const char* latency;
    const char* tile;
  } cases[] = {
      {42.9, "42 ms", "42"},  {0.6, "0 ms", "0"},        {0, "0 ms", "0"},
      {-0.5, "0 ms", "0"},    {1234.99, "1234 ms", "1234"},
      {std::nullopt, "--- ms", "---"},
      {kNaN, "--- ms", "---"}, {kInf, "--- ms", "---"}, {-kInf, "--- ms", "---"},
      {1e30, "--- ms", "---"},  // beyond a 64-bit integer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v ? std::to_string(*c.v) : "absent");
    EXPECT_EQ(latencyText(c.v), c.latency);
    EXPECT_EQ(tileValue(c.v), c.tile);
  }
  EXPECT_EQ(lossText(12.7), "12%");
  EXPECT_EQ(lossText(0.4), "0%");
  EXPECT_EQ(lossText(100), "100%");
  EXPECT_EQ(lossText(kNaN), "---");
  EXPECT_EQ(lossText(kInf), "---");
}

// Builds a history in the order given, with timestamps rising by one from 1000. Only the values
// matter to the peak and to the chart's sample count.
std::deque<Sample> samples(std::initializer_list<double> values) {
  std::deque<Sample> out;
  uint64_t ts = 1000;
  for (double v : values) out.push_back(Sample{ts++, v, ConnectionState::healthy});
  return out;
}

TEST(OverlayTexts, RecentPeak) {
  // 25 samples: an older, larger value outside the last 20 is ignored.
  std::deque<Sample> many;
  // The 900 sits at index 2, while the window covers indexes 5 to 24, so the peak is the last
  // value, 10 + 24 = 34.
  for (int i = 0; i < 25; ++i) many.push_back(Sample{uint64_t(i), i == 2 ? 900.0 : 10.0 + i, {}});
  EXPECT_EQ(recentPeakMs(many, 5), 34);
  EXPECT_EQ(recentPeakMs(samples({12, 80.5, 30}), 5), 80.5);
  EXPECT_EQ(recentPeakMs({}, 17.2), 17.2);  // no samples: the status latency
  EXPECT_EQ(recentPeakMs({}, std::nullopt), std::nullopt);
  EXPECT_EQ(recentPeakMs(samples({kNaN, 20, kInf}), 5), 20);  // not finite: skipped
  // Samples exist but none is usable: the answer is empty and does not fall back to the status
  // latency of 5.
  EXPECT_EQ(recentPeakMs(samples({kNaN}), 5), std::nullopt);
}

// A status whose server leg is degraded while the network's own state keeps its default. Amber
// from a reachable leg can thus only come from the leg's state, not from the network's.
Status serverStatus(EndpointProbeState probe, std::string label = "EU West",
                    std::optional<double> latency = 31.8) {
  Status s;
  s.serverPresent = true;
  s.serverLabel = std::move(label);
  s.serverProbeState = probe;
  s.serverState = ConnectionState::degraded;
  s.serverMetrics.latencyMs = latency;
  return s;
}

// The rows that are not reachable carry a latency too, which shows that their compact text ignores
// it.
TEST(OverlayTexts, ServerProbe) {
  using P = EndpointProbeState;
  struct Case {
    P probe;
    std::optional<double> latency;
    Token color;
    const char* compact;
    std::string_view longText;
  } cases[] = {
      {P::none, 31.8, Token::textTertiary, "Detected", "App detected; waiting for endpoint confirmation."},
      {P::validating, 31.8, Token::amber, "Validating\u2026",
       "Validating a stable path before showing metrics\u2026"},
      {P::reachable, 31.8, Token::amber, "31 ms", ""},  // the leg's state colour: degraded
      {P::reachable, std::nullopt, Token::amber, "Live", ""},
      {P::reachable, kNaN, Token::amber, "--- ms", ""},
      {P::unavailable, 31.8, Token::textTertiary, "Probe blocked",
       "This endpoint blocks direct probes. Your network is still monitored normally."},
  };
  for (const auto& c : cases) {
    // The trace gives the probe state as a number, so the three reachable rows share one label;
    // the failing values tell them apart.
    SCOPED_TRACE(static_cast<int>(c.probe));
    Status s = serverStatus(c.probe, "x", c.latency);
    EXPECT_EQ(serverProbeColor(s), c.color);
    EXPECT_EQ(serverProbeCompactText(s), c.compact);
    EXPECT_EQ(serverProbeLongText(c.probe), c.longText);
  }
}

TEST(OverlayTexts, Titles) {
  using C = ConnectionState;
  EXPECT_EQ(compactTitle(C::healthy), "Stable");
  EXPECT_EQ(compactTitle(C::degraded), "Unstable");
  EXPECT_EQ(compactTitle(C::incident), "Unstable");
  Status s;
  EXPECT_EQ(expandedTitle(s), "Network healthy");
  // Next to an amber dot the title says what the status header says.
  s.state = C::degraded;
  EXPECT_EQ(expandedTitle(s), "Minor slowdown");
  s.state = C::healthy;
  // The raw state is healthy again, so the recovering network state alone brings the slowdown
  // title.
  s.netState = NetworkStateKind::recovering;
  EXPECT_EQ(expandedTitle(s), "Minor slowdown");
  // The network is still recovering here: being paused takes precedence over the slowdown.
  s.monitoringPaused = true;
  EXPECT_EQ(expandedTitle(s), "Recording paused");
  // Monitoring is still paused, yet the incident takes precedence over it. With the culprit left
  // at its default, the trouble is named "Packet loss".
  s.state = C::incident;
  EXPECT_EQ(expandedTitle(s), "Packet loss");
  // The popover's header and History name the trouble alike.
  s.verdict.culprit = Verdict::CulpritTag::ispOrUpstream;
  EXPECT_EQ(expandedTitle(s), "ISP or upstream issue");
}

// The metrics are latency, jitter and loss, in that order. Rounding would show 43, 8 and 13, so
// the expected 42, 7 and 12 prove the cut. The loss is the same in every state, which lets tests
// show that outside an incident it does not redden the tile.
Status baseStatus(ConnectionState state) {
  Status s;
  s.state = state;
  s.metrics = Metrics{42.9, 7.6, 12.7};
  s.verdict.text = "Packets are being lost between your router and your provider.";
  return s;
}

TEST(OverlayLook, TinyShowsOnlyTheDotAndTheLatency) {
  Status s = baseStatus(ConnectionState::degraded);
  // A server leg is present, so the empty server fields below come from the size and not from a
  // missing leg.
  s.serverPresent = true;
  auto look = overlayLook(s, {}, {}, OverlaySize::tiny);
  EXPECT_EQ(look.size, OverlaySize::tiny);
  EXPECT_EQ(look.dotState, ConnectionState::degraded);
  EXPECT_EQ(look.latency, "42 ms");
  EXPECT_EQ(look.title, "");
  EXPECT_FALSE(look.appPath);  // the tiny card never shows the server
  EXPECT_FALSE(look.measurableLeg || look.serverStatus);
  // The card keeps its latency text when there is no figure, so the placeholder still carries the
  // unit.
  s.metrics.latencyMs.reset();
  EXPECT_EQ(overlayLook(s, {}, {}, OverlaySize::tiny).latency, "--- ms");
}

TEST(OverlayLook, Compact) {
  Status s = baseStatus(ConnectionState::healthy);
  auto look = overlayLook(s, {}, {}, OverlaySize::compact);
  EXPECT_EQ(look.title, "Stable");
  const TileRow tiles{TileLook{"PING", "42", "ms", Token::textPrimary},
                      TileLook{"LOSS", "12", "%", Token::textPrimary},
                      TileLook{"JITTER", "7", "ms", Token::textPrimary}};
  EXPECT_EQ(look.tiles, tiles);
  EXPECT_FALSE(look.appPath);
  // Nothing answered: no jitter to speak of, not "0 ms" beside 100 % loss.
  s.metrics = Metrics{std::nullopt, 0, 100};
  // The jitter field holds 0, but with no latency and full loss the tile must show the
  // placeholder.
  EXPECT_EQ(overlayLook(s, {}, {}, OverlaySize::compact).tiles[2].value, "---");

  // Replaces the whole status, so the network metrics are back at their defaults and only the
  // server leg has a latency. The empty label brings out the fallback "App path".
  s = serverStatus(EndpointProbeState::validating, "");
  s.state = ConnectionState::degraded;
  look = overlayLook(s, {}, {}, OverlaySize::compact);
  EXPECT_EQ(look.title, "Unstable");
  EXPECT_EQ(look.appPath, (AppPathLook{"dot.radiowaves.left.and.right", Token::amber, "App path",
                                       "Validating\u2026"}));
  // The leg's 31.8 ms must not leak into the network's own PING tile.
  EXPECT_EQ(look.tiles[0].value, "---");  // no latency of its own
}

TEST(OverlayLook, ExpandedHealthyAndDegraded) {
  Status s = baseStatus(ConnectionState::degraded);
  // The peak comes from the samples, 95.4 cut to 95, and not from the status latency of 42.9.
  auto look = overlayLook(s, samples({12, 95.4, 30}), {}, OverlaySize::expanded);
  EXPECT_EQ(look.title, "Minor slowdown");
  EXPECT_EQ(look.peak, "95 ms");
  EXPECT_EQ(look.headerLoss, "");
  EXPECT_EQ(look.chartColor, Token::amber);
  // A loss of 12.7 % keeps the normal colour because the card is not in an incident.
  EXPECT_EQ(look.tiles[1], (TileLook{"LOSS", "12", "%", Token::textPrimary}));
  EXPECT_EQ(look.verdict, s.verdict.text);
  EXPECT_EQ(look.verdictColor, Token::textLabel);
  EXPECT_EQ(look.verdictFill, (Paint{Token::fill04, 1}));
  EXPECT_EQ(look.background, Token::overlayBG);
  EXPECT_EQ(look.outline, (Paint{Token::fill10, 1}));

  s.state = ConnectionState::healthy;
  // With neither samples nor a status latency the peak has nothing to fall back on and shows the
  // placeholder.
  s.metrics.latencyMs.reset();
  look = overlayLook(s, {}, {}, OverlaySize::expanded);
  EXPECT_EQ(look.title, "Network healthy");
  EXPECT_EQ(look.peak, "--- ms");
  EXPECT_EQ(look.chartColor, Token::green);
}

TEST(OverlayLook, IncidentForcesTheExpandedIncidentCard) {
  Status s = baseStatus(ConnectionState::incident);
  // The user's size is tiny, so the expanded card below is the incident's doing.
  auto look = overlayLook(s, {}, {}, OverlaySize::tiny);
  EXPECT_EQ(look.size, OverlaySize::expanded);
  EXPECT_TRUE(look.isIncident);
  EXPECT_EQ(look.title, "Packet loss");
  EXPECT_EQ(look.headerLoss, "12%");
  EXPECT_EQ(look.peak, "");
  EXPECT_EQ(look.tiles[1].color, Token::redSoft);
  // Only the loss tile turns red; PING keeps its colour even in an incident.
  EXPECT_EQ(look.tiles[0].color, Token::textPrimary);
  EXPECT_EQ(look.verdictColor, Token::redText);
  EXPECT_EQ(look.verdictFill, redTint(0.12));
  EXPECT_EQ(look.background, Token::overlayIncidentBG);
  EXPECT_EQ(look.outline, (Paint{Token::red, 0.4}));
  s.metrics.lossPct = kNaN;
  EXPECT_EQ(overlayLook(s, {}, {}, OverlaySize::tiny).headerLoss, "---");

  // Only the network state is down: incident layout, normal card colours.
  Status net = baseStatus(ConnectionState::degraded);
  // The raw state stays degraded while the display state becomes an incident. Size and title
  // follow the second, background and outline the first.
  net.netState = NetworkStateKind::down;
  look = overlayLook(net, {}, {}, OverlaySize::compact);
  EXPECT_EQ(look.size, OverlaySize::expanded);
  EXPECT_EQ(look.title, "Packet loss");
  EXPECT_EQ(look.background, Token::overlayBG);
  EXPECT_EQ(look.outline, (Paint{Token::fill10, 1}));
}

TEST(OverlayLook, ExpandedServerLeg) {
  // Reachable: the measurable leg, its chart only from 2 samples on.
  Status s = serverStatus(EndpointProbeState::reachable, "");
  s.serverMetrics.lossPct = 0.4;
  // The network has no samples and the server leg has one, so the chart flag can only be counting
  // the server's.
  auto look = overlayLook(s, {}, samples({30}), OverlaySize::expanded);
  ASSERT_TRUE(look.measurableLeg);
  EXPECT_FALSE(look.serverStatus);
  const auto& leg = *look.measurableLeg;
  EXPECT_EQ(leg.dotColor, Token::amber);
  EXPECT_EQ(leg.label, "Realtime endpoint");
  EXPECT_EQ(leg.latency, "31 ms");
  EXPECT_EQ(leg.latencyColor, Token::redSoft);  // the leg is not healthy
  EXPECT_FALSE(leg.showChart);
  EXPECT_EQ(leg.tiles[1], (TileLook{"LOSS", "0", "%", Token::redSoft}));  // 0.4 % cut to 0, still red
  EXPECT_TRUE(overlayLook(s, {}, samples({30, 31}), OverlaySize::expanded).measurableLeg->showChart);

  s.serverState = ConnectionState::healthy;
  // Default metrics have no latency and no loss, which gives the wording without a figure and the
  // normal loss colour.
  s.serverMetrics = Metrics{};
  look = overlayLook(s, {}, {}, OverlaySize::expanded);
  EXPECT_EQ(look.measurableLeg->latency, "Measurable");
  EXPECT_EQ(look.measurableLeg->latencyColor, Token::textPrimary);
  EXPECT_EQ(look.measurableLeg->tiles[1].color, Token::textPrimary);

  // Not reachable: the status block.
  look = overlayLook(serverStatus(EndpointProbeState::unavailable, ""), {}, {}, OverlaySize::expanded);
  // An assertion that stops the test, because the next check dereferences the optional.
  ASSERT_TRUE(look.serverStatus);
  EXPECT_EQ(*look.serverStatus,
            (ServerStatusLook{"eye.slash.fill", Token::textTertiary, "Realtime app",
                              serverProbeLongText(EndpointProbeState::unavailable)}));
  // This time the builder's own label is kept, so the block shows it in place of the fallback.
  look = overlayLook(serverStatus(EndpointProbeState::none), {}, {}, OverlaySize::expanded);
  EXPECT_EQ(look.serverStatus->symbol, "scope");
  EXPECT_EQ(look.serverStatus->label, "EU West");

  // No server leg: neither.
  look = overlayLook(baseStatus(ConnectionState::degraded), {}, {}, OverlaySize::expanded);
  // serverPresent is unset here, so the probe state is not consulted and both optionals stay
  // empty.
  EXPECT_FALSE(look.measurableLeg || look.serverStatus);
}

}  // namespace
}  // namespace app::present::overlay
