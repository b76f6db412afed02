// A small spinning arc that says "working on it". It turns only while it
// is visible; hidden, its timer stops.
#pragma once

#include <QTimer>
#include <QWidget>

namespace app::gui {

class BusyIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit BusyIndicator(int diameter = 16, QWidget* parent = nullptr);

  bool isSpinning() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer timer_;
  int angle_ = 0;
};

}  // namespace app::gui
