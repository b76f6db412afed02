// Small pieces the popover's views share: a strip that insets one section;
// the divider, the dot and the text bridge come from the shared components.
#pragma once

#include <QWidget>

#include "gui/components/panel_parts.h"

namespace app::gui::popover {

// Holds `child` with `left`/`right` insets and `top`/`bottom` space; the
// strip hides with its child's section, taking no room.
QWidget* insetStrip(QWidget* child, int left, int top, int right, int bottom,
                    QWidget* parent = nullptr);

}  // namespace app::gui::popover
