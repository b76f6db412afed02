/*
 * Decides what the tray shows: a figure with its unit, a state icon with its dot colour, and a
 * tooltip. trayFace first asks whether the status is live; only then does it take a figure from
 * pill, which picks the loss in an incident and the chosen metric otherwise. trayDot reads the
 * finished face.
 */
#include "core/present/shell/pill.h"

#include <algorithm>

#include "core/present/shell/standing.h"
#include "core/text/cformat.h"

namespace app::present::shell {

namespace {

// An absent number becomes the placeholder with an empty unit, so "---" is never followed by "ms"
// or "%".
Pill wholeWith(std::optional<int64_t> whole, std::string_view unit) {
  if (!whole) return Pill{std::string(text::kNoValue), {}};
  return Pill{std::to_string(*whole), unit};
}

}  // namespace

std::optional<Pill> pill(const Status& status, MenuBarMetric metric) {
  // Comes before the metric is looked at, so an incident shows its loss even when the metric is
  // none.
  if (status.displayState() == ConnectionState::incident) {
    const auto smoothed = text::rounded(status.ewmaLoss * 100);
    const auto window = text::truncated(status.metrics.lossPct);
    if (!smoothed || !window) return Pill{std::string(text::kNoValue), {}};
    // The larger loss wins: a smoothed 0.12 (12 %) beside a window of 30 % shows 30. If either
    // cannot be a whole number, the placeholder is shown instead of the other alone.
    return wholeWith(std::max(*smoothed, *window), "%");
  }
  switch (metric) {
    case MenuBarMetric::ping: {
      const auto& latency = status.metrics.latencyMs;
      return wholeWith(latency ? text::truncated(*latency) : std::nullopt, "ms");
    }
    case MenuBarMetric::loss: return wholeWith(text::truncated(status.metrics.lossPct), "%");
    case MenuBarMetric::none: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> pillText(const Status& status, MenuBarMetric metric) {
  auto p = pill(status, metric);
  if (!p) return std::nullopt;
  return p->text();
}

StateIcon stateIcon(ConnectionState displayState) {
  switch (displayState) {
    case ConnectionState::healthy: return {"MenuBarPulse-healthy", stateToken(displayState)};
    case ConnectionState::degraded: return {"MenuBarPulse-degraded", stateToken(displayState)};
    case ConnectionState::incident: return {"MenuBarPulse-incident", stateToken(displayState)};
  }
  // Only a value outside the three states gets here.
  return {"MenuBarPulse-healthy", Token::green};
}

TrayFace trayFace(const Status& status, MenuBarMetric metric) {
  TrayFace face;
  face.state = status.displayState();
  // Must come before the pill: returning early keeps a figure that is not live off the tray. The
  // state is already set, but neutral overrides its colour in trayDot.
  if (standing(status) != Standing::live) {
    face.neutral = true;
    face.toolTip = std::string(kProductName) + " \u2014 " + standingText(status).toolTip;
    return face;
  }
  if (auto p = pill(status, metric)) {
    face.figure = p->figure;
    // The tooltip names the application: the tray holds many icons.
    face.toolTip = std::string(kProductName) + " \u2014 " + p->figure +
                   (p->unit == "ms" ? " ms" : std::string(p->unit));
  } else {
    face.toolTip = std::string(kProductName);
  }
  return face;
}

Token trayDot(const TrayFace& face) {
  return face.neutral ? Token::neutral : stateIcon(face.state).dot;
}

}  // namespace app::present::shell
