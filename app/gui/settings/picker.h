// The settings' pop-up picker: a QComboBox drawn as a rounded button with
// the current option and an up-down chevron, whose list opens in the
// popover's colours. No option selected (index -1) shows an empty button.
#pragma once

#include <QComboBox>

namespace app::gui {

class Picker : public QComboBox {
  Q_OBJECT
 public:
  explicit Picker(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Only a focused picker takes the wheel, so scrolling the panel over it
  // does not change a setting.
  void wheelEvent(QWheelEvent* event) override;
};

}  // namespace app::gui
