#include "shellapp/application.h"

#include <QIcon>

#include "link/system_log.h"
#include "present/popover/route.h"
#include "shellapp/app_delegate.h"
#include "theme/font.h"

// The icon compiled into korvanelle_shellapp.
static void initResources() { Q_INIT_RESOURCE(korvanelle); }

namespace app::shellapp {

void prepareApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("Korvanelle"));
  // No display name: on X11 Qt appends it to every window title, and the
  // titles already name the product ("Korvanelle — Incidents" would read
  // "Korvanelle — Incidents — Korvanelle").
  // The desktop entry's name: window class and the tray item's id.
  QGuiApplication::setDesktopFileName(QStringLiteral("Korvanelle"));
  app.setQuitOnLastWindowClosed(false);
  initResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/korvanelle/korvanelle.svg")));
  gui::applyApplicationFont(app);
}

void openRouteArgument(const QStringList& arguments, AppDelegate& delegate) {
  const auto at = arguments.indexOf(QStringLiteral("--open-route"));
  if (at < 0) return;
  const std::string text = at + 1 < arguments.size() ? arguments[at + 1].toStdString() : "";
  if (auto route = present::popover::parseRoute(text)) {
    delegate.openRoute(*route);
  } else {
    link::systemLog("[Korvanelle] --open-route: not a route: \"" + text + "\"");
  }
}

}  // namespace app::shellapp
