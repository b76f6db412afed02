/*
 * Defines the panels' logging category, with warnings and above on by default.
 */
#include "gui/navigation/panel_log.h"

namespace app::gui {

Q_LOGGING_CATEGORY(lcPanels, "korvanelle.panels", QtWarningMsg)

}  // namespace app::gui
