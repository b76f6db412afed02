// For tests that drive X11 for real: one private Xvfb and one
// QGuiApplication on it for the whole test binary, and the small chores
// around it (waiting on Qt's event loop, typing with xdotool).
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

#include "platform/detect/xvfb_server.h"

namespace app::platform::xtest {

struct Desk {
  std::unique_ptr<detect::sys::XvfbServer> server;
  std::unique_ptr<QGuiApplication> app;
};

// The binary's desk, started on first use; `app` stays null when Xvfb or
// xdotool is missing (the caller skips). `name` must outlive the binary.
inline Desk& desk(char* name) {
  static Desk d = [name] {
    Desk made;
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) return made;
    made.server = detect::sys::XvfbServer::start();
    if (!made.server) return made;
    qputenv("DISPLAY", QByteArray::fromStdString(made.server->display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static char* argv[] = {name, nullptr};
    made.app = std::make_unique<QGuiApplication>(argc, argv);
    return made;
  }();
  return d;
}

// Runs Qt's events until `done` or `ms` have passed; false on the deadline.
inline bool spinUntil(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}
inline void spinFor(int ms) { spinUntil([] { return false; }, ms); }

inline void xdotool(const QStringList& args) {
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << args.join(' ').toStdString();
}

inline xcb_connection_t* qtConnection() {
  return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

}  // namespace app::platform::xtest
