// A horizontal slider over the whole positions of a SliderScale, drawn as a
// thin track filled in the accent colour up to a round white knob. A click
// on the track moves the knob there and starts a drag.
//
// A slider moves in two ways. A drag holds it: the value changes on every
// step and `committed` fires once, when the knob is released. The arrow
// keys, the wheel (only while it has the focus, so scrolling the panel over
// it changes nothing) and page keys move it without holding it: each such
// change is committed at once. `committed` never fires twice for the same
// position, and never for a position set by the model (setPosition).
#pragma once

#include <QSlider>

#include "core/present/settings/controls.h"

namespace app::gui {

class SettingsSlider : public QSlider {
  Q_OBJECT
 public:
  explicit SettingsSlider(const present::settings::SliderScale& scale, QWidget* parent = nullptr);

  const present::settings::SliderScale& scale() const { return scale_; }
  // Shows the model's value; no signal. Ignored while the user holds the
  // knob, so a late model update does not yank it from under the pointer.
  void showModelValue(double value);
  // The model value of the current position.
  double modelValue() const { return scale_.value(value()); }
  // The knob's centre, in this widget's coordinates (for tests).
  QPoint knobCentre() const;
  // The point of the track standing for `position`.
  QPoint pointFor(int position) const;

 signals:
  // Every user move, with the new model value (also during a drag).
  void moved(double value);
  // The value reached where the user let go (see above).
  void committed(double value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void commit();

  present::settings::SliderScale scale_;
  int lastCommitted_;
};

}  // namespace app::gui
