// The height of a self-sizing scrolling panel: exactly as tall as its
// content, never shorter than 60, scrolling beyond the height the host
// allows (440 unless the host says otherwise).
#pragma once

namespace app::present::shell {

struct PanelScrollGeometry {
  static constexpr int defaultMaxHeight = 440;
  static constexpr int minHeight = 60;
};

// min(maxHeight, max(contentHeight, 60)). Before the first measurement the
// content counts as 0, so a panel starts at 60 (or at maxHeight when that is
// smaller). A negative maxHeight counts as 0.
int panelHeight(int contentHeight, int maxHeight = PanelScrollGeometry::defaultMaxHeight);

}  // namespace app::present::shell
