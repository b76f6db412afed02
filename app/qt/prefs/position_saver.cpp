/*
 * Keeps the latest position in memory until flush() writes both coordinates. The timer,
 * application quit and the destructor all lead there, and pending_ lets only the first of them
 * write.
 */
#include "qt/prefs/position_saver.h"

#include <QCoreApplication>

namespace app::qt {

PositionSaver::PositionSaver(live::OverlayDefaults& defaults, std::chrono::milliseconds delay,
                             QObject* parent)
    : QObject(parent), defaults_(defaults) {
  timer_.setSingleShot(true);
  timer_.setInterval(delay);
  connect(&timer_, &QTimer::timeout, this, &PositionSaver::flush);
  if (auto* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, &PositionSaver::flush);
  }
}

PositionSaver::~PositionSaver() { flush(); }

void PositionSaver::update(std::optional<double> x, std::optional<double> y) {
  x_ = x;
  y_ = y;
  pending_ = true;
  // Restarts a running delay: with 300 ms, moves at 0 and 200 ms give one write at 500 ms.
  timer_.start();
}

void PositionSaver::flush() {
  if (!pending_) return;
  pending_ = false;
  timer_.stop();
  defaults_.setPosition(live::keys::kPositionX, x_);
  defaults_.setPosition(live::keys::kPositionY, y_);
}

}  // namespace app::qt
