/*
 * Applies the minimum before the host's limit, so a smaller limit wins: (30, 40) gives 40.
 */
#include "core/present/shell/panel_scroll.h"

#include <algorithm>

namespace app::present::shell {

int panelHeight(int contentHeight, int maxHeight) {
  return std::min(std::max(maxHeight, 0), std::max(contentHeight, PanelScrollGeometry::minHeight));
}

}  // namespace app::present::shell
