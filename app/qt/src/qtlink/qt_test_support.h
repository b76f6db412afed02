// One QCoreApplication per test binary, and a way to run its event loop
// until something happens.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace app::qt::testing {

inline void ensureApp() {
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "korvanelle_qt_test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
}

// Runs the event loop until `done` holds or `ms` milliseconds passed.
inline bool spinUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return done();
}

inline void spinFor(int ms) {
  spinUntil([] { return false; }, ms);
}

}  // namespace app::qt::testing
