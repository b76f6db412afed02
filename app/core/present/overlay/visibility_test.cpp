/*
 * Checks the overlay's decisions from the inside out: opacity and size first, then the layout
 * record, then whole visibility passes. Some checks feed one pass's resizeFor to the next as
 * lastApplied, because a resize depends on the difference between the two. withState builds the
 * statuses, and the cases that expect a shown panel rely on a default Status counting as measured.
 */
#include "core/present/overlay/visibility.h"

#include <gtest/gtest.h>

#include <limits>

namespace app::present::overlay {
namespace {

TEST(OverlayVisibility, OpacityClamp) {
  const double inf = std::numeric_limits<double>::infinity();
  // Both bounds appear as input and stay as they are; the infinities clamp to the nearer bound,
  // while NaN, which has no nearer bound, gets 1.0.
  struct Case {
    double stored, drawn;
  } cases[] = {
      {1.0, 1.0},  {0.5, 0.5},   {0.2, 0.2},   {0.05, 0.2}, {0.0, 0.2}, {-3, 0.2},
      {3.0, 1.0},  {inf, 1.0},   {-inf, 0.2},  {std::numeric_limits<double>::quiet_NaN(), 1.0},
  };
  for (const auto& c : cases) EXPECT_EQ(clampedOpacity(c.stored), c.drawn) << c.stored;
}

// Sets only the connection and network states; the server leg, metrics and source keep their
// defaults.
Status withState(ConnectionState s, NetworkStateKind net = NetworkStateKind::healthy) {
  Status st;
  st.state = s;
  st.netState = net;
  return st;
}

TEST(OverlayVisibility, EffectiveSizeIsExpandedOnlyDuringAnIncident) {
  using C = ConnectionState;
  for (OverlaySize user : kAllOverlaySizes) {
    EXPECT_EQ(effectiveSize(C::healthy, user), user);
    EXPECT_EQ(effectiveSize(C::degraded, user), user);
    EXPECT_EQ(effectiveSize(C::incident, user), OverlaySize::expanded);
  }
  // The display state decides: a healthy state with the network down is an incident.
  EXPECT_EQ(overlayLayout(withState(C::healthy, NetworkStateKind::down), OverlaySize::tiny).size,
            OverlaySize::expanded);
  // Unlike down, an unstable network leaves the healthy state short of an incident, so tiny stays.
  EXPECT_EQ(overlayLayout(withState(C::healthy, NetworkStateKind::unstable), OverlaySize::tiny).size,
            OverlaySize::tiny);
}

TEST(OverlayVisibility, LayoutRecordIgnoresFiguresAndVerdicts) {
  Status a = withState(ConnectionState::degraded);
  a.metrics.latencyMs = 23;
  Status b = a;
  // Changes figures, verdict text and server label together; none of them is in the record. The
  // verdict's wrapped line count is a separate argument, left at 0 for both.
  b.metrics = Metrics{412.7, 80, 12.5};
  b.verdict.text = "Your router is dropping packets.";
  b.serverLabel = "EU West";
  EXPECT_EQ(overlayLayout(a, OverlaySize::compact), overlayLayout(b, OverlaySize::compact));

  // Server leg present, then measurable: each changes the record.
  Status c = a;
  c.serverPresent = true;
  // Validating is not reachable, so the leg is present but serverMeasurable stays false.
  c.serverProbeState = EndpointProbeState::validating;
  Status d = c;
  d.serverProbeState = EndpointProbeState::reachable;
  EXPECT_EQ(overlayLayout(c, OverlaySize::compact), (OverlayLayout{OverlaySize::compact, true, false, false, 0}));
  EXPECT_EQ(overlayLayout(d, OverlaySize::compact), (OverlayLayout{OverlaySize::compact, true, true, false, 0}));

  // The server chart appears with the second server sample, on the expanded
  // card only; the verdict's line count matters only where it is shown.
  EXPECT_FALSE(overlayLayout(d, OverlaySize::expanded, 1).serverChart);
  EXPECT_TRUE(overlayLayout(d, OverlaySize::expanded, 2).serverChart);
  // Five samples are enough, so here only the compact size holds the chart back.
  EXPECT_FALSE(overlayLayout(d, OverlaySize::compact, 5).serverChart);
  EXPECT_FALSE(overlayLayout(c, OverlaySize::expanded, 5).serverChart);  // not measurable
  EXPECT_EQ(overlayLayout(a, OverlaySize::compact, 0, 3).verdictLines, 0);
  EXPECT_EQ(overlayLayout(a, OverlaySize::expanded, 0, 3).verdictLines, 3);
  EXPECT_NE(overlayLayout(a, OverlaySize::expanded, 0, 2), overlayLayout(a, OverlaySize::expanded, 0, 3));
}

TEST(OverlayVisibility, Passes) {
  using C = ConnectionState;
  const OverlayLayout compact{OverlaySize::compact, false, false};
  const OverlayLayout expanded{OverlaySize::expanded, false, false};
  struct Case {
    const char* name;
    OverlayInputs in;
    std::optional<OverlayLayout> last;
    VisibilityPass out;
  };
  // The user size stays at its default, compact, so an expanded layout in the table can come only
  // from an incident.
  auto inputs = [](bool enabled, bool autoHide, C state, double opacity = 1.0, bool click = true) {
    OverlayInputs in;
    in.enabled = enabled;
    in.autoHideWhenHealthy = autoHide;
    in.clickThrough = click;
    in.opacity = opacity;
    in.status = withState(state);
    return in;
  };
  // Each row gives the inputs, the layout last applied and the expected pass. The disabled row
  // expects empty optionals, which mean leave the setting alone, not false or 0. In the auto-hide
  // row 0.05 is drawn at 0.2, and resizeFor stays empty although nothing was sized yet, because a
  // hidden panel is not sized.
  const Case cases[] = {
      {"disabled: hidden, nothing applied", inputs(false, false, C::incident), compact, {}},
      {"healthy under auto-hide: hidden, opacity and click-through still applied",
       inputs(true, true, C::healthy, 0.05, false), std::nullopt, {false, false, 0.2, std::nullopt}},
      {"healthy without auto-hide: shown and sized the first time",
       inputs(true, false, C::healthy), std::nullopt, {true, true, 1.0, compact}},
      {"degraded under auto-hide comes back at once", inputs(true, true, C::degraded), compact,
       {true, true, 1.0, std::nullopt}},
      {"an incident resizes to expanded", inputs(true, true, C::incident, 0.5), compact,
       {true, true, 0.5, expanded}},
      {"the same incident again does not resize", inputs(true, true, C::incident), expanded,
       {true, true, 1.0, std::nullopt}},
      {"back from the incident resizes to the user's size", inputs(true, false, C::healthy),
       expanded, {true, true, 1.0, compact}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visibilityPass(c.in, c.last), c.out);
  }

  // A latency update alone never resizes.
  OverlayInputs in = inputs(true, true, C::degraded);
  in.status.metrics.latencyMs = 20;
  auto first = visibilityPass(in, std::nullopt);
  // Fatal, because an empty layout would make the next pass look like the first one and resize.
  ASSERT_TRUE(first.resizeFor);
  in.status.metrics.latencyMs = 1234.5;
  EXPECT_EQ(visibilityPass(in, first.resizeFor).resizeFor, std::nullopt);

  // On the expanded card, a verdict that wraps to one more line does.
  in.userSize = OverlaySize::expanded;
  in.verdictLines = 2;
  auto two = visibilityPass(in, std::nullopt).resizeFor;
  // The layout in two holds 2 lines, so 3 differs and the pass returns the whole new layout, not
  // just the change.
  in.verdictLines = 3;
  EXPECT_EQ(visibilityPass(in, two).resizeFor, (OverlayLayout{OverlaySize::expanded, false, false, false, 3}));
}

// A card floating over a game is read at a glance as the network's: with
// nothing measured it goes, even when the user keeps it on while healthy,
// and even when the last status (a refused ICMP socket's 100 % loss) would
// have called it an incident.
TEST(OverlayVisibility, HiddenWhileNothingIsMeasured) {
  // The lambdas capture nothing, so they convert to plain function pointers; each spoils one field
  // that makes a status measured.
  const std::pair<const char*, void (*)(Status&)> rows[] = {
      {"no status yet", [](Status& s) { s.source = StatusSource::connecting; }},
      {"service not running", [](Status& s) { s.source = StatusSource::serviceDown; }},
      {"ICMP refused", [](Status& s) { s.measureBlock = MeasureBlock::icmpNotPermitted; }},
      {"paused", [](Status& s) { s.monitoringPaused = true; }},
  };
  for (const auto& [name, change] : rows) {
    SCOPED_TRACE(name);
    OverlayInputs in;
    in.autoHideWhenHealthy = false;
    in.opacity = 0.5;
    // With auto-hide off and an incident on display, the isMeasured check is the only one left
    // that can hide the panel.
    in.status = withState(ConnectionState::incident, NetworkStateKind::down);
    in.status.metrics = Metrics{std::nullopt, 0, 100};
    change(in.status);
    const VisibilityPass pass = visibilityPass(in, std::nullopt);
    EXPECT_FALSE(pass.show);
    EXPECT_EQ(pass.resizeFor, std::nullopt);
    EXPECT_EQ(pass.opacity, 0.5) << "the settings still apply to the hidden panel";
  }
}

}  // namespace
}  // namespace app::present::overlay
