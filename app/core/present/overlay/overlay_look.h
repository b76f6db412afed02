// What the overlay card shows for one status: which size is drawn, its
// colours, and every text, with each figure cut toward zero and a
// placeholder for a figure that is missing or not finite. The widgets draw
// exactly this; they decide nothing.
#pragma once

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/appmodel/types.h"
#include "core/present/tokens.h"

namespace app::present::overlay {

// "42 ms" (42.9 is cut to 42); "--- ms" when absent or not finite.
std::string latencyText(std::optional<double> ms);
// A tile's figure without its unit: "42", or "---".
std::string tileValue(std::optional<double> value);
// The incident header's loss: "12%" (12.7 is cut to 12), or "---".
std::string lossText(double pct);

// The largest of the last 20 samples (all of them when fewer); with no
// samples, the status latency, which may be absent. Values that are not
// finite are skipped.
inline constexpr std::size_t kPeakWindow = 20;
std::optional<double> recentPeakMs(const std::deque<Sample>& samples,
                                   std::optional<double> statusLatencyMs);

// The server leg's probe state as a colour and two texts.
Token serverProbeColor(const Status& status);
std::string serverProbeCompactText(const Status& status);
std::string_view serverProbeLongText(EndpointProbeState state);

// "Stable" when healthy, else "Unstable".
std::string_view compactTitle(ConnectionState displayState);
// What the popover's status header says: in an incident the trouble's name
// from the verdict ("ISP or upstream issue"), else "Network healthy", "Minor slowdown" while
// degraded (never "Network healthy" beside an amber dot), "Recording paused" while paused.
std::string_view expandedTitle(const Status& status);

struct TileLook {
  std::string_view label;  // "PING", "LOSS", "JITTER"
  std::string value;       // "42", "---"
  std::string_view unit;   // "ms", "%"
  Token color = Token::textPrimary;
  bool operator==(const TileLook&) const = default;
};
using TileRow = std::array<TileLook, 3>;
// PING, LOSS, JITTER of `m`, all in textPrimary, LOSS in `lossColor`.
TileRow tileRow(const Metrics& m, Token lossColor = Token::textPrimary);

// The compact card's app-path strip.
struct AppPathLook {
  std::string_view symbol;  // "dot.radiowaves.left.and.right"
  Token symbolColor = Token::textTertiary;
  std::string label;        // the server label, or "App path"
  std::string probeText;    // serverProbeCompactText
  bool operator==(const AppPathLook&) const = default;
};

// The expanded card's server leg once it answers probes.
struct MeasurableLegLook {
  Token dotColor = Token::green;  // the leg's state colour
  std::string label;              // the server label, or "Realtime endpoint"
  std::string latency;            // "31 ms", "Measurable" without a latency
  Token latencyColor = Token::textPrimary;
  bool showChart = false;         // at least 2 server samples
  TileRow tiles;
  bool operator==(const MeasurableLegLook&) const = default;
};

// The expanded card's server leg while it does not (yet) answer.
struct ServerStatusLook {
  std::string_view symbol;  // "eye.slash.fill" when blocked, else "scope"
  Token symbolColor = Token::textTertiary;
  std::string label;        // the server label, or "Realtime app"
  std::string_view text;    // serverProbeLongText
  bool operator==(const ServerStatusLook&) const = default;
};

struct OverlayLook {
  OverlaySize size = OverlaySize::compact;  // the size drawn
  ConnectionState dotState = ConnectionState::healthy;
  bool isIncident = false;  // the display state is incident

  // Card: follows the raw state, so a card whose network state alone is down
  // keeps its normal colours in the incident layout.
  Token background = Token::overlayBG;
  Paint outline{Token::fill10, 1};

  std::string latency;     // tiny: "42 ms"
  std::string_view title;  // compact and expanded

  // Expanded header, right side: the loss in an incident, else the peak.
  std::string headerLoss;  // "12%"
  std::string peak;        // "87 ms"
  Token chartColor = Token::green;

  TileRow tiles;
  std::optional<AppPathLook> appPath;             // compact, with a server leg
  std::optional<MeasurableLegLook> measurableLeg;  // expanded, leg reachable
  std::optional<ServerStatusLook> serverStatus;    // expanded, leg not reachable

  std::string verdict;
  Token verdictColor = Token::textLabel;
  Paint verdictFill{Token::fill04, 1};

  bool operator==(const OverlayLook&) const = default;
};

OverlayLook overlayLook(const Status& status, const std::deque<Sample>& samples,
                        const std::deque<Sample>& serverSamples, OverlaySize userSize);

// Fixed numbers of the card, in logical pixels.
struct OverlayMetrics {
  static constexpr int compactWidth = 210, expandedWidth = 268;
  static constexpr int tinyPadH = 13, tinyPadV = 8;
  static constexpr int compactPadH = 15, compactPadV = 13;
  static constexpr int expandedPadH = 17, expandedPadV = 16;
  static constexpr int columnSpacing = 12;
  static constexpr double cornerRadius = 14, outlineWidth = 1;
  static constexpr int chartHeight = 52, serverChartHeight = 42;
  static constexpr int dotDiameter = 9, serverDotDiameter = 8, serverIconCircle = 30;
  static constexpr double chipRadius = 9, statusBlockRadius = 10, appPathRadius = 8;
  static constexpr int tinySpacing = 8, headerSpacing = 9;
  static constexpr double tinyLatencyPx = 13.5, titlePx = 14, headerFigurePx = 15;
  static constexpr double tileLabelPx = 10, tileValuePx = 15, tileUnitPx = 10;
  static constexpr double peakLabelPx = 9, verdictPx = 11.5;
  // DejaVu Sans is wider than the fonts these sizes were chosen for: the
  // expanded title steps down to this size before it elides.
  static constexpr double minTitlePx = 11;
  static constexpr std::string_view peakWidestLatency = "888 ms";
  // The tiny card is as wide as its content, and its content must not
  // outgrow the panel when only the latency changes: it keeps room for this.
  static constexpr std::string_view tinyWidestLatency = "8888 ms";
};

}  // namespace app::present::overlay
