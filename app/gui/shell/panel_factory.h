// The one place a route becomes its panel, for every host (the popover, the
// Incidents window, `--open-route`). A host calls it whenever a route becomes
// the last one, so a panel's own state starts afresh each time it is shown.
#pragma once

#include <QWidget>

#include "core/present/popover/route.h"
#include "gui/navigation/panel_context.h"

namespace app::gui {

// A new panel for `route`, parented to `parent`. `maxHeight` is the height a
// self-sizing panel may grow to before it scrolls.
QWidget* buildPanel(const present::popover::Route& route, PanelContext& context, int maxHeight,
                    QWidget* parent);

}  // namespace app::gui
