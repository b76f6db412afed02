// qt-tray-floor: the least a Qt 6 tray application costs, the floor
// Korvanelle's own cost is measured against (tests/gui/measure-light). A
// tray icon whose tooltip changes once for each status event read from
// standard input (a `zr-client subscribe` piped in), so it updates at the
// same rate as the application beside it.
//
// Usage: zr-client ... subscribe | qt-tray-floor
#include <QApplication>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <unistd.h>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qt-tray-floor"));
  app.setQuitOnLastWindowClosed(false);
  QPixmap face(22, 22);
  face.fill(QColor(48, 209, 88));
  QSystemTrayIcon tray{QIcon(face)};
  tray.setToolTip(QStringLiteral("no status yet"));
  tray.show();

  QByteArray partial;  // the last line read so far, when unfinished
  long statuses = 0;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char chunk[65536];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) return input.setEnabled(false);
    partial.append(chunk, n);
    const qsizetype end = partial.lastIndexOf('\n') + 1;
    const qsizetype seen = partial.first(end).count("status_changed {");
    partial.remove(0, end);
    if (seen > 0) tray.setToolTip(QStringLiteral("%1 statuses").arg(statuses += seen));
  });
  return app.exec();
}
