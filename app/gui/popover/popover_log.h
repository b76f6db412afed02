// The popover's log: what it shows, where the keyboard focus is and how tall
// it is, for tests that drive the real window and for finding out what a
// user saw: QT_LOGGING_RULES="korvanelle.popover.debug=true".
#pragma once

#include <QLoggingCategory>

namespace app::gui::popover {

Q_DECLARE_LOGGING_CATEGORY(lcPopover)

}  // namespace app::gui::popover
