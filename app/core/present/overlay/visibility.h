// When the overlay is on screen, how see-through it is, and when its panel
// must be measured and resized again.
#pragma once

#include <cstddef>
#include <optional>

#include "core/appmodel/types.h"

namespace app::present::overlay {

// The opacity the panel is drawn at: the stored value clamped to 0.2..1.0
// (the upper bound first); a value that is not a number draws at 1.0. The
// preference itself keeps what the user stored.
inline constexpr double kMinOpacity = 0.2;
inline constexpr double kMaxOpacity = 1.0;
double clampedOpacity(double stored);

// The size drawn: expanded during an incident (display state), else the
// user's choice.
OverlaySize effectiveSize(ConnectionState displayState, OverlaySize userSize);

// What the panel's size depends on. The panel is measured and resized only
// when this changes, so a new latency never moves it. Two more things change
// the expanded card's height and so count too (otherwise the card would
// outgrow its panel and its parts be squeezed over each other): the server
// leg's chart, drawn from its second sample on, and the number of lines the
// verdict wraps to.
struct OverlayLayout {
  OverlaySize size = OverlaySize::compact;
  bool serverPresent = false;
  bool serverMeasurable = false;  // the server leg answers probes
  bool serverChart = false;       // expanded, measurable, 2 samples or more
  int verdictLines = 0;           // expanded only; 0 otherwise
  bool operator==(const OverlayLayout&) const = default;
};
// `serverSamples`: how many samples the server leg has; `verdictLines`: how
// many lines the verdict takes on the expanded card (the view measures it).
OverlayLayout overlayLayout(const Status& status, OverlaySize userSize, std::size_t serverSamples = 0,
                            int verdictLines = 0);

// The model values one visibility pass reads.
struct OverlayInputs {
  bool enabled = true;
  bool autoHideWhenHealthy = true;
  bool clickThrough = true;
  double opacity = 1.0;
  OverlaySize userSize = OverlaySize::compact;
  Status status;
  std::size_t serverSamples = 0;
  int verdictLines = 0;  // as the expanded card would wrap the verdict
};

// What one pass does to an existing panel. A disabled overlay is hidden and
// nothing else is touched; otherwise click-through and opacity are applied
// every time, then the panel hides while nothing is measured (no status
// yet, service not running, ICMP refused, paused: the header says which,
// and figures floating over a game would be read as the network's) or
// while healthy under auto-hide, or shows and is resized when its layout
// differs from the one it was last sized for.
struct VisibilityPass {
  bool show = false;
  std::optional<bool> clickThrough;
  std::optional<double> opacity;
  std::optional<OverlayLayout> resizeFor;
  bool operator==(const VisibilityPass&) const = default;
};
VisibilityPass visibilityPass(const OverlayInputs& in, const std::optional<OverlayLayout>& lastApplied);

}  // namespace app::present::overlay
