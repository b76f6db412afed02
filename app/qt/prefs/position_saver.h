// Saves the overlay's position once it has stopped moving for 0.3 s, so a
// drag writes the preferences once. A save still pending when the
// application quits (or this object goes) is written then instead of lost.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

#include "core/live/preferences.h"

namespace app::qt {

class PositionSaver : public QObject {
  Q_OBJECT

 public:
  // `defaults` must outlive this object.
  explicit PositionSaver(live::OverlayDefaults& defaults,
                         std::chrono::milliseconds delay = std::chrono::milliseconds(300),
                         QObject* parent = nullptr);
  ~PositionSaver() override;

  // Records a new origin and (re)starts the delay.
  void update(std::optional<double> x, std::optional<double> y);
  // Writes a pending position now; nothing when none is pending.
  void flush();
  bool pending() const { return pending_; }

 private:
  live::OverlayDefaults& defaults_;
  QTimer timer_;
  std::optional<double> x_, y_;
  bool pending_ = false;
};

}  // namespace app::qt
