/*
 * Turns one status, two sample histories and the size the user picked into a finished description
 * of the overlay card, keeping nothing between calls. overlayLook settles the size first, and that
 * size decides which fields are filled; the others stay at their defaults. Two readings of the
 * state run side by side: the display state steers size, titles, chart and verdict colours, while
 * the raw state alone colours the card's background and outline. Small helpers supply the figures
 * and the server leg's wording, so a missing or non-finite number gets the same placeholder
 * wherever it appears.
 */
#include "core/present/overlay/overlay_look.h"

#include <algorithm>
#include <cmath>

#include "core/present/overlay/visibility.h"
#include "core/present/shell/status_header.h"
#include "core/present/trouble_name.h"
#include "core/text/cformat.h"

namespace app::present::overlay {

// An absent value and one that cannot be cut to a whole number both leave `whole` empty, so one
// placeholder covers them. The sign goes with the fraction: -0.5 reads "0 ms".
std::string latencyText(std::optional<double> ms) {
  auto whole = ms ? text::truncated(*ms) : std::nullopt;
  return (whole ? std::to_string(*whole) : std::string(text::kNoValue)) + " ms";
}

std::string tileValue(std::optional<double> value) { return text::truncatedWith(value, ""); }

std::string lossText(double pct) { return text::truncatedWith(pct, "%"); }

// The status latency stands in only when there are no samples at all. If there are samples but
// none in the window is finite, the result is empty.
std::optional<double> recentPeakMs(const std::deque<Sample>& samples,
                                   std::optional<double> statusLatencyMs) {
  if (samples.empty()) return statusLatencyMs;
  std::optional<double> peak;
  // The sizes are compared first because the subtraction is unsigned: 3 - 20 would wrap to a huge
  // index and the loop would see nothing. With 25 samples it starts at index 5.
  std::size_t from = samples.size() > kPeakWindow ? samples.size() - kPeakWindow : 0;
  for (std::size_t i = from; i < samples.size(); ++i) {
    double v = samples[i].value;
    // Without the finite check a leading NaN would stay the peak, since no later value compares
    // greater than it.
    if (std::isfinite(v) && (!peak || v > *peak)) peak = v;
  }
  return peak;
}

Token serverProbeColor(const Status& status) {
  switch (status.serverProbeState) {
    case EndpointProbeState::validating: return Token::amber;
    case EndpointProbeState::reachable: return stateToken(status.serverState);
    case EndpointProbeState::none:
    case EndpointProbeState::unavailable: return Token::textTertiary;
  }
  // Reached only by a value outside the enumerators. With no default label, a compiler can warn
  // when a new state is not handled above.
  return Token::textTertiary;
}

std::string serverProbeCompactText(const Status& status) {
  switch (status.serverProbeState) {
    case EndpointProbeState::none: return "Detected";
    case EndpointProbeState::validating: return "Validating\u2026";
    case EndpointProbeState::reachable:
      // Asks only whether a latency is present: a NaN latency reads "--- ms", not "Live".
      return status.serverMetrics.latencyMs ? latencyText(status.serverMetrics.latencyMs) : "Live";
    case EndpointProbeState::unavailable: return "Probe blocked";
  }
  return "Detected";
}

std::string_view serverProbeLongText(EndpointProbeState state) {
  switch (state) {
    case EndpointProbeState::none: return "App detected; waiting for endpoint confirmation.";
    case EndpointProbeState::validating: return "Validating a stable path before showing metrics\u2026";
    case EndpointProbeState::unavailable:
      return "This endpoint blocks direct probes. Your network is still monitored normally.";
    case EndpointProbeState::reachable: return "";
  }
  return "";
}

std::string_view compactTitle(ConnectionState displayState) {
  return displayState == ConnectionState::healthy ? "Stable" : "Unstable";
}

std::string_view expandedTitle(const Status& status) {
  if (status.displayState() == ConnectionState::incident)
    return troubleName(status.verdict.culprit);
  return shell::headerTitle(status);
}

// Jitter is taken through replyJitterMs(), which can be empty, so the tile can show the
// placeholder instead of a zero.
TileRow tileRow(const Metrics& m, Token lossColor) {
  return TileRow{TileLook{"PING", tileValue(m.latencyMs), "ms", Token::textPrimary},
                 TileLook{"LOSS", tileValue(m.lossPct), "%", lossColor},
                 TileLook{"JITTER", tileValue(m.replyJitterMs()), "ms", Token::textPrimary}};
}

namespace {

std::string orDefault(const std::string& label, std::string_view fallback) {
  return label.empty() ? std::string(fallback) : label;
}

MeasurableLegLook measurableLeg(const Status& s, const std::deque<Sample>& serverSamples) {
  MeasurableLegLook leg;
  leg.dotColor = stateToken(s.serverState);
  leg.label = orDefault(s.serverLabel, "Realtime endpoint");
  leg.latency = s.serverMetrics.latencyMs ? latencyText(s.serverMetrics.latencyMs) : "Measurable";
  // Anything but healthy is red here, so a degraded leg has an amber dot beside a red figure.
  leg.latencyColor = s.serverState == ConnectionState::healthy ? Token::textPrimary : Token::redSoft;
  leg.showChart = serverSamples.size() >= 2;
  // Red from the first lost probe: the unrounded loss decides.
  leg.tiles = tileRow(s.serverMetrics, s.serverMetrics.lossPct > 0 ? Token::redSoft : Token::textPrimary);
  return leg;
}

ServerStatusLook serverStatus(const Status& s) {
  ServerStatusLook look;
  look.symbol = s.serverProbeState == EndpointProbeState::unavailable ? "eye.slash.fill" : "scope";
  look.symbolColor = serverProbeColor(s);
  look.label = orDefault(s.serverLabel, "Realtime app");
  look.text = serverProbeLongText(s.serverProbeState);
  return look;
}

}  // namespace

OverlayLook overlayLook(const Status& s, const std::deque<Sample>& samples,
                        const std::deque<Sample>& serverSamples, OverlaySize userSize) {
  OverlayLook look;
  const ConnectionState shown = s.displayState();
  // The drawn size can differ from the user's: an incident turns tiny into expanded. The switch
  // below must therefore use look.size.
  look.size = effectiveSize(shown, userSize);
  look.dotState = shown;
  look.isIncident = shown == ConnectionState::incident;

  const bool rawIncident = s.state == ConnectionState::incident;
  look.background = rawIncident ? Token::overlayIncidentBG : Token::overlayBG;
  look.outline = rawIncident ? Paint{Token::red, 0.4} : Paint{Token::fill10, 1};

  look.latency = latencyText(s.metrics.latencyMs);
  switch (look.size) {
    case OverlaySize::tiny: break;
    case OverlaySize::compact:
      look.title = compactTitle(shown);
      look.tiles = tileRow(s.metrics);
      if (s.serverPresent)
        look.appPath = AppPathLook{"dot.radiowaves.left.and.right", serverProbeColor(s),
                                   orDefault(s.serverLabel, "App path"), serverProbeCompactText(s)};
      break;
    case OverlaySize::expanded:
      look.title = expandedTitle(s);
      // Exactly one of the two header figures is filled; the other stays an empty string.
      if (look.isIncident)
        look.headerLoss = lossText(s.metrics.lossPct);
      else
        look.peak = latencyText(recentPeakMs(samples, s.metrics.latencyMs));
      look.chartColor = stateToken(shown);
      // Here the incident reddens the loss, not its amount: 12 % outside an incident keeps the
      // normal colour, unlike on the server leg.
      look.tiles = tileRow(s.metrics, look.isIncident ? Token::redSoft : Token::textPrimary);
      if (s.serverPresent) {
        if (s.serverProbeState == EndpointProbeState::reachable)
          look.measurableLeg = measurableLeg(s, serverSamples);
        else
          look.serverStatus = serverStatus(s);
      }
      look.verdict = s.verdict.text;
      look.verdictColor = look.isIncident ? Token::redText : Token::textLabel;
      look.verdictFill = look.isIncident ? redTint(0.12) : Paint{Token::fill04, 1};
      break;
  }
  return look;
}

}  // namespace app::present::overlay
