#include "main/shellapp/application.h"

#include <QIcon>

#include "gui/components/accessibility.h"
#include "gui/theme/font.h"
#include "gui/theme/palette.h"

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
  // Whether the font is installed is asked once the tray icon is up.
  gui::applyApplicationFont(app, false);
  gui::applyApplicationPalette(app);
  gui::installAccessibleFactory();
}

}  // namespace app::shellapp
