/*
 * Decides what one update does to the overlay panel. visibilityPass takes the stored settings
 * first, then leaves early while the panel should be hidden; only a panel to be shown gets a
 * layout from overlayLayout, which takes its size from effectiveSize. The caller hands in the
 * layout last applied, and a resize is asked for only when the new one differs.
 */
#include "core/present/overlay/visibility.h"

#include <algorithm>
#include <cmath>

namespace app::present::overlay {

double clampedOpacity(double stored) {
  // NaN fails every ordering comparison, so min and max would pass it through unchanged.
  if (std::isnan(stored)) return kMaxOpacity;
  return std::max(std::min(stored, kMaxOpacity), kMinOpacity);
}

OverlaySize effectiveSize(ConnectionState displayState, OverlaySize userSize) {
  return displayState == ConnectionState::incident ? OverlaySize::expanded : userSize;
}

OverlayLayout overlayLayout(const Status& status, OverlaySize userSize, std::size_t serverSamples,
                            int verdictLines) {
  const OverlaySize size = effectiveSize(status.displayState(), userSize);
  const bool expanded = size == OverlaySize::expanded;
  const bool measurable = status.serverProbeState == EndpointProbeState::reachable;
  // The line count is zeroed off the expanded card, so a verdict that wraps differently does not
  // resize a smaller one.
  return OverlayLayout{size, status.serverPresent, measurable,
                       expanded && status.serverPresent && measurable && serverSamples >= 2,
                       expanded ? verdictLines : 0};
}

VisibilityPass visibilityPass(const OverlayInputs& in, const std::optional<OverlayLayout>& lastApplied) {
  VisibilityPass pass;
  if (!in.enabled) return pass;
  pass.clickThrough = in.clickThrough;
  pass.opacity = clampedOpacity(in.opacity);
  if (!in.status.isMeasured()) return pass;
  const ConnectionState shown = in.status.displayState();
  if (in.autoHideWhenHealthy && shown == ConnectionState::healthy) return pass;
  pass.show = true;
  OverlayLayout layout = overlayLayout(in.status, in.userSize, in.serverSamples, in.verdictLines);
  // An empty lastApplied means never sized, so the first shown pass resizes.
  if (!lastApplied || *lastApplied != layout) pass.resizeFor = layout;
  return pass;
}

}  // namespace app::present::overlay
