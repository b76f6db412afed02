// What both executables set on the application object before any window:
// its names, that closing the last window does not quit (a tray
// application), and the one font family every view draws with.
#pragma once

#include <QApplication>
#include <QStringList>

namespace app::shellapp {

class AppDelegate;

void prepareApplication(QApplication& app);

// The command line's "--open-route ROUTE", when given: the delegate shows
// ROUTE; a text that is no route is logged and ignored.
void openRouteArgument(const QStringList& arguments, AppDelegate& delegate);

}  // namespace app::shellapp
