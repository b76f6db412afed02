// The application's on/off switch: a 40 × 24 capsule track with a white
// knob. A click, or Space or Return while it has the focus (Tab reaches
// it; the focus ring shows), flips it and slides the knob over 0.15 s
// (ease-in-out) while the track cross-fades; it has no label of its own,
// and takes its row's title as its accessible name.
//
// Signals: toggled(bool) and clicked(bool) from QAbstractButton, on a
// click. setOn() is for model updates: it neither animates nor signals.
#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

namespace app::gui {

class ZRToggle : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ZRToggle(QWidget* parent = nullptr);

  bool isOn() const { return isChecked(); }
  void setOn(bool on);

  // 0 (off) to 1 (on) as drawn; between the two while sliding.
  double knobProgress() const { return progress_; }
  bool isAnimating() const { return animation_.state() == QAbstractAnimation::Running; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void nextCheckState() override;
  void checkStateSet() override;
  void hideEvent(QHideEvent* event) override;

 private:
  void jumpToState();

  QVariantAnimation animation_;
  double from_ = 0, to_ = 0;
  double progress_ = 0;
  bool clicking_ = false;
};

}  // namespace app::gui
