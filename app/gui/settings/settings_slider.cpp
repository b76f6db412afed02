/*
 * Turns Qt's slider events into two signals: a change of value emits moved, and commit() follows
 * at once or, while the knob is held, waits for the release. Both paths compare against
 * lastCommitted_, which showModelValue() also sets, so a position from the model counts as
 * committed already. The knob is painted where the style puts the handle, the rectangle Qt
 * hit-tests.
 */
#include "gui/settings/settings_slider.h"

#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include "gui/components/focus_ring.h"
#include "gui/theme/color.h"

namespace app::gui {

using present::Token;

namespace {

constexpr int kHeight = 20, kKnob = 16, kTrack = 4;

// A left click on the track jumps there and drags, as desktop sliders do;
// the handle is as long as the knob drawn, so hit-testing matches it.
class JumpStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    if (hint == SH_Slider_PageSetButtons) return Qt::NoButton;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_SliderLength) return kKnob;
    if (metric == PM_SliderThickness || metric == PM_SliderControlThickness) return kKnob;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

SettingsSlider::SettingsSlider(const present::settings::SliderScale& scale, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), scale_(scale), lastCommitted_(scale.first) {
  // setStyle() does not take ownership, so the slider is made the parent that frees the style.
  auto* style = new JumpStyle;
  style->setParent(this);
  setStyle(style);
  setRange(scale.first, scale.last);
  setSingleStep(scale.keyStep);
  // A tenth of the range, but no less than a key step: 0 to 100 pages by 10, while 0 to 5 would
  // give 5 / 10 = 0.
  setPageStep(std::max(scale.keyStep, (scale.last - scale.first) / 10));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // setRange() only clamps Qt's initial 0, so the start need not be scale.first: -10 to 10 leaves
  // 0, 5 to 50 gives 5.
  lastCommitted_ = value();

  connect(this, &QSlider::valueChanged, this, [this](int) {
    // Emitted while lastCommitted_ is still the old position, so commit() sees a difference even
    // if a handler echoes the value through showModelValue().
    emit moved(modelValue());
    if (!isSliderDown()) commit();
  });
  connect(this, &QSlider::sliderReleased, this, [this] { commit(); });
}

void SettingsSlider::showModelValue(double value) {
  // The model's echo of the user's own move changes nothing here: that move
  // is still to be committed.
  const int position = scale_.position(value);
  if (isSliderDown() || position == this->value()) return;
  // With valueChanged blocked, commit() does not run, so lastCommitted_ has to be set by hand.
  QSignalBlocker quiet(this);
  setValue(position);
  lastCommitted_ = position;
  update();
}

void SettingsSlider::commit() {
  // A knob dragged from 10 to 14 and back to 10 commits nothing on release.
  if (value() == lastCommitted_) return;
  lastCommitted_ = value();
  emit committed(modelValue());
}

QPoint SettingsSlider::knobCentre() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this).center();
}

QPoint SettingsSlider::pointFor(int position) const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  option.sliderPosition = option.sliderValue = position;
  return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this).center();
}

void SettingsSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF knob = QRectF(knobCentre(), QSizeF(1, 1)).center() - QPointF(0.5, 0.5);
  const double cy = height() / 2.0;
  // Inset by half a knob at each end, the range its centre travels: a width of 200 gives 8 to 192.
  QRectF track(kKnob / 2.0, cy - kTrack / 2.0, width() - kKnob, kTrack);
  QPainterPath whole;
  whole.addRoundedRect(track, kTrack / 2.0, kTrack / 2.0);
  p.fillPath(whole, color(Token::fill14));
  QRectF filled = track;
  filled.setRight(knob.x());
  QPainterPath done;
  done.addRoundedRect(filled, kTrack / 2.0, kTrack / 2.0);
  p.fillPath(done, color(isEnabled() ? Token::accent : Token::textFaint));

  // A soft shadow, then the knob.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 70));
  p.drawEllipse(knob + QPointF(0, 1), kKnob / 2.0, kKnob / 2.0);
  p.setBrush(Qt::white);
  p.drawEllipse(knob, kKnob / 2.0 - 0.5, kKnob / 2.0 - 0.5);
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    // The focus ring of a slider goes round its knob.
    p.setPen(QPen(color(Token::accent), kFocusRingWidth));
    p.drawEllipse(knob, kKnob / 2.0 + 1.5, kKnob / 2.0 + 1.5);
  }
}

void SettingsSlider::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    // Ignored, the event goes on to the parent, which can scroll.
    event->ignore();
    return;
  }
  QSlider::wheelEvent(event);
}

}  // namespace app::gui
