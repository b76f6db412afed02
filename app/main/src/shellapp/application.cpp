#include "shellapp/application.h"

#include <QFont>
#include <QIcon>

// The icon compiled into korvanelle_shellapp.
static void initResources() { Q_INIT_RESOURCE(korvanelle); }

namespace app::shellapp {

void prepareApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("Korvanelle"));
  QApplication::setApplicationDisplayName(QStringLiteral("Korvanelle"));
  // The desktop entry's name: window class and the tray item's id.
  QGuiApplication::setDesktopFileName(QStringLiteral("Korvanelle"));
  app.setQuitOnLastWindowClosed(false);
  initResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/korvanelle/korvanelle.svg")));
  // DejaVu Sans: its digits are tabular by design, so figures do not jump.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(13);
  QApplication::setFont(font);
}

}  // namespace app::shellapp
