/*
 * Turns the application's live status, session and network values into what a person sees, and
 * stored words back into enum values. Each lookup from text runs the matching rawText over the
 * candidates, so a spelling is written once and both directions agree. The display comparisons
 * round figures to the precision shown, and Status builds its own on the one in Metrics. Apart
 * from the duration overload that reads the clock, results depend only on the object and its
 * arguments.
 */
#include "core/appmodel/types.h"

#include <cmath>

#include "util/bidi.h"
#include "util/clock.h"

namespace app {
namespace {

// Rounded half away from zero and compared as doubles, so that a figure
// outside the integer range is never converted to one.
bool sameRounded(double a, double b) { return std::round(a) == std::round(b); }

}  // namespace

std::string_view rawText(ConnectionState s) {
  switch (s) {
    case ConnectionState::healthy: return "healthy";
    case ConnectionState::degraded: return "degraded";
    case ConnectionState::incident: return "incident";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast. The switch has no
  // default label, so compilers can warn when a new state is left out.
  return "healthy";
}

std::optional<ConnectionState> connectionStateFromRaw(std::string_view raw) {
  for (auto s : {ConnectionState::healthy, ConnectionState::degraded, ConnectionState::incident}) {
    if (rawText(s) == raw) return s;
  }
  return std::nullopt;
}

std::string_view rawText(OverlaySize s) {
  switch (s) {
    case OverlaySize::tiny: return "tiny";
    case OverlaySize::compact: return "compact";
    case OverlaySize::expanded: return "expanded";
  }
  return "compact";
}

std::string_view title(OverlaySize s) {
  switch (s) {
    case OverlaySize::tiny: return "Tiny";
    case OverlaySize::compact: return "Compact";
    case OverlaySize::expanded: return "Expanded";
  }
  return "Compact";
}

// Searches only kAllOverlaySizes, so a new size must be added to that array as well as to rawText
// before its stored text is recognised.
std::optional<OverlaySize> overlaySizeFromRaw(std::string_view raw) {
  for (auto s : kAllOverlaySizes) {
    if (rawText(s) == raw) return s;
  }
  return std::nullopt;
}

std::string_view rawText(MenuBarMetric m) {
  switch (m) {
    case MenuBarMetric::ping: return "ping";
    case MenuBarMetric::loss: return "loss";
    case MenuBarMetric::none: return "none";
  }
  return "ping";
}

std::string_view title(MenuBarMetric m) {
  switch (m) {
    case MenuBarMetric::ping: return "Ping";
    case MenuBarMetric::loss: return "Packet loss";
    case MenuBarMetric::none: return "Icon only";
  }
  return "Ping";
}

std::optional<MenuBarMetric> menuBarMetricFromRaw(std::string_view raw) {
  for (auto m : kAllMenuBarMetrics) {
    if (rawText(m) == raw) return m;
  }
  return std::nullopt;
}

// Loss is scaled by ten before rounding to compare tenths: 1.04 and 0.96 both become 10 and match,
// while 1.06 becomes 11.
bool Metrics::isDisplayEqual(const Metrics& other) const {
  if (latencyMs.has_value() != other.latencyMs.has_value()) return false;
  if (latencyMs && !sameRounded(*latencyMs, *other.latencyMs)) return false;
  return sameRounded(jitterMs, other.jitterMs) && sameRounded(lossPct * 10, other.lossPct * 10);
}

std::string NetworkContextInfo::displayName() const {
  // A name with our " + VPN" after it is isolated, so it cannot reorder it.
  std::string text = name.empty() || !vpn ? name : zr::util::isolate(name);
  // An empty name was left unwrapped above, so this test still sees it and the kind supplies the
  // text.
  if (text.empty()) {
    switch (kind) {
      case Kind::wifi: text = "Wi-Fi"; break;
      case Kind::ethernet: text = "Ethernet"; break;
      case Kind::other: text = "Other"; break;
    }
  }
  if (vpn) text += " + VPN";
  return text;
}

Status Status::initial() {
  Status s;
  s.verdict.text = "Getting a baseline…";
  s.verdict.culprit = Verdict::CulpritTag::inconclusive;
  // Replaces the member default of service; with that default, isMeasured() would be true before
  // any status had arrived.
  s.source = StatusSource::connecting;
  return s;
}

bool Status::isMeasured() const {
  return source == StatusSource::service && measureBlock == MeasureBlock::none && !monitoringPaused;
}

// Maps the network state onto the same scale as state, then picks the worse. Degraded with down
// gives incident; healthy with recovering gives degraded.
ConnectionState Status::displayState() const {
  ConnectionState mapped = ConnectionState::healthy;
  switch (netState) {
    case NetworkStateKind::healthy: mapped = ConnectionState::healthy; break;
    case NetworkStateKind::unstable:
    case NetworkStateKind::recovering: mapped = ConnectionState::degraded; break;
    case NetworkStateKind::down: mapped = ConnectionState::incident; break;
  }
  // Incident has to be tested before degraded, or a degraded state on a network that is down would
  // be shown as merely degraded.
  if (state == ConnectionState::incident || mapped == ConnectionState::incident)
    return ConnectionState::incident;
  if (state == ConnectionState::degraded || mapped == ConnectionState::degraded)
    return ConnectionState::degraded;
  return ConnectionState::healthy;
}

// A field left out here could change without the live model replacing its status, so new fields
// belong in this chain. Uptime counts in whole minutes by integer division (59,999 ms gives 0,
// 60,000 gives 1), confidence in whole per cent and ewmaLoss in thousandths. The network is
// compared exactly, transmit rate included.
bool Status::isDisplayEqual(const Status& o) const {
  return state == o.state && metrics.isDisplayEqual(o.metrics) && verdict == o.verdict &&
         sameRounded(confidence * 100, o.confidence * 100) &&
         uptimeMs / 60000 == o.uptimeMs / 60000 && monitoringPaused == o.monitoringPaused &&
         serverPresent == o.serverPresent && serverLabel == o.serverLabel &&
         serverState == o.serverState && serverMetrics.isDisplayEqual(o.serverMetrics) &&
         serverProbeState == o.serverProbeState && daemonVersion == o.daemonVersion &&
         incidentActive == o.incidentActive && network == o.network && netState == o.netState &&
         health == o.health && currentLossRun == o.currentLossRun &&
         sameRounded(ewmaLoss * 1000, o.ewmaLoss * 1000) &&
         internetControlsUp == o.internetControlsUp &&
         internetControlsTotal == o.internetControlsTotal && measureBlock == o.measureBlock &&
         storeProblem == o.storeProblem && source == o.source && sourceReason == o.sourceReason;
}

std::optional<uint64_t> Incident::durationMs() const {
  if (!endTs) return std::nullopt;
  // The values are unsigned, so an end before the start would wrap to a huge number if subtracted.
  return *endTs >= startTs ? *endTs - startTs : 0;
}

uint64_t SessionSummary::durationMs(uint64_t nowMs) const {
  uint64_t end = endTs.value_or(nowMs);
  return end >= startTs ? end - startTs : 0;
}

uint64_t SessionSummary::durationMs() const { return durationMs(zr::util::epoch_ms()); }

std::string SessionSummary::grade() const {
  // Tested before the score, so a session with too little data gets the dash even at 99.
  if (!enoughData) return "—";
  if (score >= 95) return "Excellent";
  if (score >= 85) return "Good";
  if (score >= 70) return "Fair";
  return "Poor";
}

}  // namespace app
