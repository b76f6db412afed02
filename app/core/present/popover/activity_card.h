// The realtime activity card: what is being watched right now (a detected
// game, call or cloud-gaming application, or the pinned custom target), how
// far the service has got measuring that application's server path, and
// whether the detected endpoint can be pinned.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/appmodel/realtime.h"
#include "core/appmodel/types.h"
#include "core/present/tokens.h"

namespace app::present::popover {

struct ActivityInputs {
  bool customTargetEnabled = false;
  std::string customTargetLabel;
  std::string customTargetHost;
  std::string detectedAppName;
  std::optional<RealtimeDetection::ActivityKind> detectedAppKind;
  std::optional<RealtimeDetection::Confidence> detectedAppConfidence;
  std::string detectedAppTransport;
  bool detectedEndpointConfirmed = false;
  EndpointProbeState serverProbeState = EndpointProbeState::none;
  std::optional<double> serverLatencyMs;
  bool canPinDetectedEndpoint = false;
};

// The custom target's label when pinned and not empty, else the detected
// name when not empty, else "Realtime app" ("Custom server" while a custom
// server is switched on without a host: nothing is detected meanwhile).
std::string activityTitle(const ActivityInputs& in);

// First that holds: pinned "pin.fill"; game "gamecontroller.fill"; call
// "waveform"; cloud gaming "cloud.fill"; nothing detected
// "dot.radiowaves.left.and.right".
std::string_view activitySymbol(const ActivityInputs& in);

struct ProbePresentation {
  std::string text;
  Token color = Token::textTertiary;  // shown only in the dot
  bool operator==(const ProbePresentation&) const = default;
};

// A custom server switched on without a host has nothing to measure, and
// no probe result will ever come: kNoCustomHost (amber) says what to do.
// Otherwise by the server leg's probe state: "Confirming live endpoint…" (tertiary)
// or, once the endpoint is confirmed, "Waiting for engine validation…"
// (amber); "Validating app path…" (amber); reachable "App path · 41 ms"
// with the latency cut toward zero, or "App path is measurable" without a
// usable latency (green); "Direct probes blocked — network monitoring
// continues" (tertiary).
ProbePresentation probePresentation(const ActivityInputs& in);

// Pinned: "Pinned endpoint · automatic switching paused". Otherwise "High
// confidence" or "Medium confidence" (also when no confidence is known),
// then " · " and the transport when there is one.
std::string activityDetail(const ActivityInputs& in);

struct ActivityCardLook {
  std::string title;
  std::string_view symbol;
  ProbePresentation probe;
  std::string detail;
  bool showPinButton = false;  // while the detected endpoint can be pinned
  bool operator==(const ActivityCardLook&) const = default;
};

ActivityCardLook activityCardLook(const ActivityInputs& in);

inline constexpr std::string_view kNoCustomHost =
    "No host set \u2014 add one in Settings";
inline constexpr std::string_view kPinTooltip = "Pin this endpoint";
inline constexpr std::string_view kMarkLagTooltip = "Mark lag now";

// Layout, in logical pixels.
struct ActivityCardGeometry {
  static constexpr int spacing = 11;
  static constexpr int padH = 11, padV = 10;
  static constexpr double cornerRadius = 11;
  static constexpr int iconFrame = 32;
  static constexpr double iconPx = 13;
  static constexpr int lineSpacing = 3;
  static constexpr int titleDotSpacing = 6;
  static constexpr int dot = 6;
  static constexpr double titlePx = 12, probePx = 10.5, detailPx = 9.5;
  static constexpr int minGap = 4;
  static constexpr int button = 24;
  static constexpr double buttonSymbolPx = 11;
  static constexpr double markLagFillOpacity = 0.12;
};

}  // namespace app::present::popover
