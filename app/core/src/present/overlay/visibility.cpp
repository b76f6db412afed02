/*
 * Decides whether the overlay is shown, how it behaves and when it must be resized. Each pass
 * compares the wanted layout with the one last applied, which the caller keeps and passes in.
 */
#include "present/overlay/visibility.h"

#include <algorithm>
#include <cmath>

namespace app::present::overlay {

double clampedOpacity(double stored) {
  // NaN fails each comparison, so min and max below would hand it straight through.
  if (std::isnan(stored)) return kMaxOpacity;
  return std::max(std::min(stored, kMaxOpacity), kMinOpacity);
}

OverlaySize effectiveSize(ConnectionState displayState, OverlaySize userSize) {
  return displayState == ConnectionState::incident ? OverlaySize::expanded : userSize;
}

OverlayLayout overlayLayout(const Status& status, OverlaySize userSize, int verdictLines) {
  OverlaySize size = effectiveSize(status.displayState(), userSize);
  // Line counts matter only when expanded; zeroing them otherwise avoids a resize when the verdict
  // changes.
  return OverlayLayout{size, status.serverPresent,
                       status.serverProbeState == EndpointProbeState::reachable,
                       size == OverlaySize::expanded ? verdictLines : 0};
}

VisibilityPass visibilityPass(const OverlayInputs& in, const std::optional<OverlayLayout>& lastApplied) {
  VisibilityPass pass;
  if (!in.enabled) return pass;
  pass.clickThrough = in.clickThrough;
  pass.opacity = clampedOpacity(in.opacity);
  const ConnectionState shown = in.status.displayState();
  // Click-through and opacity are already filled in, even though the overlay stays hidden.
  if (in.autoHideWhenHealthy && shown == ConnectionState::healthy) return pass;
  pass.show = true;
  OverlayLayout layout = overlayLayout(in.status, in.userSize, in.verdictLines);
  if (!lastApplied || *lastApplied != layout) pass.resizeFor = layout;
  return pass;
}

}  // namespace app::present::overlay
