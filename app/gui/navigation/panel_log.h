// One line whenever a panel's state changes ("incident ID detailed; where
// it broke: …"), for the window-system tests. Silent unless enabled:
// QT_LOGGING_RULES="korvanelle.panels.debug=true".
#pragma once

#include <QLoggingCategory>

namespace app::gui {

Q_DECLARE_LOGGING_CATEGORY(lcPanels)

}  // namespace app::gui
