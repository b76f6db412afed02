/*
 * Collects the visible windows that must stay above the overlay; with none, it is raised.
 */
#include "core/present/overlay/stacking.h"

namespace app::present::overlay {

StackingPlan overlayStacking(const std::vector<OwnWindow>& own, std::optional<uint64_t> active) {
  StackingPlan plan;
  for (const OwnWindow& w : own) {
    // Id 0 never counts, even when active is also 0.
    if (!w.visible || w.id == 0) continue;
    if (w.popup || (active && *active == w.id)) plan.stayBelow.push_back(w.id);
  }
  plan.raise = plan.stayBelow.empty();
  return plan;
}

}  // namespace app::present::overlay
