// One QCoreApplication per test binary, and a way to run its event loop
// until something happens.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

#include "wait_until.h"

namespace app::qt::testing {

inline void ensureApp() {
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "korvanelle_qt_test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
}

// Runs the event loop until `done` holds or `ms` milliseconds passed. The
// default deadline only bounds a test that fails anyway: generous enough for
// a loaded two-core machine.
inline bool spinUntil(const std::function<bool()>& done,
                      int ms = static_cast<int>(testwait::kGenerous.count())) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return done();
}

// Runs the event loop for `ms` milliseconds: only as a window in which
// something must not happen, never to wait for something to happen.
inline void spinFor(int ms) {
  spinUntil([] { return false; }, ms);
}

}  // namespace app::qt::testing
