// What both executables set on the application object before any window:
// its names, that closing the last window does not quit (a tray
// application), the one font family every view draws with, and the palette
// of the widgets Qt draws itself (menus, tooltips, the save dialog).
#pragma once

#include <QApplication>

namespace app::shellapp {

void prepareApplication(QApplication& app);

}  // namespace app::shellapp
