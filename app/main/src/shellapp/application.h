// What both executables set on the application object before any window:
// its names, that closing the last window does not quit (a tray
// application), and the one font family every view draws with.
#pragma once

#include <QApplication>

namespace app::shellapp {

void prepareApplication(QApplication& app);

}  // namespace app::shellapp
