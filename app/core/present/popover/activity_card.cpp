/*
 * Turns detection and probe values into the texts, symbol and dot colour of the activity card.
 * activityCardLook runs the four functions above it on the same inputs and copies the pin flag
 * through. They keep no state between calls; the title and the probe line share the
 * customWithoutHost check, so both know when a pinned target has nothing to measure.
 */
#include "core/present/popover/activity_card.h"

#include "core/text/cformat.h"

namespace app::present::popover {

using Kind = RealtimeDetection::ActivityKind;
using Confidence = RealtimeDetection::Confidence;

namespace {

bool customWithoutHost(const ActivityInputs& in) {
  // An empty host gives npos as well, so an empty string and one of blanks or tabs both count as
  // no host.
  return in.customTargetEnabled &&
         in.customTargetHost.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

std::string activityTitle(const ActivityInputs& in) {
  // The label wins even without a host; a target with a host but no label falls through to the
  // detected name.
  if (in.customTargetEnabled && !in.customTargetLabel.empty()) return in.customTargetLabel;
  if (customWithoutHost(in)) return "Custom server";
  if (!in.detectedAppName.empty()) return in.detectedAppName;
  return "Realtime app";
}

std::string_view activitySymbol(const ActivityInputs& in) {
  if (in.customTargetEnabled) return "pin.fill";
  if (!in.detectedAppKind) return "dot.radiowaves.left.and.right";
  switch (*in.detectedAppKind) {
    case Kind::game: return "gamecontroller.fill";
    case Kind::call: return "waveform";
    case Kind::cloudGaming: return "cloud.fill";
  }
  // Reached only by a kind outside the enumerators, as every case above returns.
  return "dot.radiowaves.left.and.right";
}

ProbePresentation probePresentation(const ActivityInputs& in) {
  if (customWithoutHost(in)) return {std::string(kNoCustomHost), Token::amber};
  switch (in.serverProbeState) {
    case EndpointProbeState::none:
      if (in.detectedEndpointConfirmed) return {"Waiting for engine validation\u2026", Token::amber};
      return {"Confirming live endpoint\u2026", Token::textTertiary};
    case EndpointProbeState::validating:
      return {"Validating app path\u2026", Token::amber};
    case EndpointProbeState::reachable: {
      // A latency that is not a finite number gives no figure to show.
      std::optional<int64_t> ms;
      // 41.7 becomes 41; NaN leaves ms empty and so takes the branch without a figure.
      if (in.serverLatencyMs) ms = text::truncated(*in.serverLatencyMs);
      if (!ms) return {"App path is measurable", Token::green};
      return {"App path \u00b7 " + std::to_string(*ms) + " ms", Token::green};
    }
    case EndpointProbeState::unavailable:
      return {"Direct probes blocked \u2014 network monitoring continues", Token::textTertiary};
  }
  return {"Confirming live endpoint\u2026", Token::textTertiary};
}

std::string activityDetail(const ActivityInputs& in) {
  if (in.customTargetEnabled) return "Pinned endpoint \u00b7 automatic switching paused";
  // An empty optional compares unequal to high, so unknown confidence reads as medium.
  std::string out = in.detectedAppConfidence == Confidence::high ? "High confidence"
                                                                 : "Medium confidence";
  if (!in.detectedAppTransport.empty()) out += " \u00b7 " + in.detectedAppTransport;
  return out;
}

ActivityCardLook activityCardLook(const ActivityInputs& in) {
  return {activityTitle(in), activitySymbol(in), probePresentation(in), activityDetail(in),
          in.canPinDetectedEndpoint};
}

}  // namespace app::present::popover
