/*
 * Paints the three custom widgets of the readiness panel: a round badge, a progress line and a
 * push button. Each keeps an accent that its setter stores, and a setter asks for a repaint only
 * when something changed, so a caller may set the same state again on every signal at little cost.
 * Painting reads only the stored values and the widget's own state.
 */
#include "gui/readiness/preflight_parts.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "gui/components/focus_ring.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "gui/theme/symbols.h"

namespace app::gui {

using present::Paint;
using present::Token;

namespace {

constexpr double kButtonPx = 12;
constexpr int kButtonPadV = 9;
constexpr double kButtonRadius = 9;

}  // namespace

ReadinessBadge::ReadinessBadge(QWidget* parent) : QWidget(parent) {
  setFixedSize(kDiameter, kDiameter);
}

void ReadinessBadge::setBadge(std::string_view symbol, Token accent) {
  if (symbol == symbol_ && accent == accent_) return;
  symbol_ = std::string(symbol);
  accent_ = accent;
  update();
}

void ReadinessBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color(Paint{accent_, 0.10}));
  painter.drawEllipse(QRectF(rect()));
  // With no symbol set yet, only the tinted disc is drawn.
  if (!symbol_.empty()) paintSymbol(painter, QRectF(rect()), symbol_, color(accent_), kSymbolPx);
}

ProgressLine::ProgressLine(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kHeight);
}

void ProgressLine::setProgress(double progress, Token accent) {
  // NaN and infinities become 0, since clamp() cannot put NaN in range; the width computed from it
  // would then be unusable.
  progress = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
  if (progress == progress_ && accent == accent_) return;
  progress_ = progress;
  accent_ = accent;
  update();
}

double ProgressLine::fillWidth() const { return progress_ * width(); }

void ProgressLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const double radius = height() / 2.0;
  painter.setBrush(color(Token::fill10));
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
  const double done = fillWidth();
  if (done <= 0) return;
  // The filled part keeps round ends, also while it is shorter than tall.
  painter.setClipRect(QRectF(0, 0, done, height()));
  painter.setBrush(color(accent_));
  // Drawn at least as wide as tall so the corner radius fits, while the clip cuts it to the true
  // length: 1 % of 288 shows 2.88 pixels.
  painter.drawRoundedRect(QRectF(0, 0, std::max(done, static_cast<double>(height())), height()),
                          radius, radius);
}

CheckButton::CheckButton(QWidget* parent) : QAbstractButton(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Focus comes by Tab and not by a click.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFont(pixelFont(kButtonPx, Weight::semibold));
}

void CheckButton::setAccent(Token accent) {
  if (accent == accent_) return;
  accent_ = accent;
  update();
}

QSize CheckButton::sizeHint() const {
  QFontMetricsF metrics(font());
  // The 24 leaves 12 on each side of the text.
  return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 24,
               static_cast<int>(std::ceil(metrics.height())) + 2 * kButtonPadV);
}

// Narrower than the text on purpose: paintEvent() shortens a text that does not fit, so the button
// need not widen the panel.
QSize CheckButton::minimumSizeHint() const { return QSize(40, sizeHint().height()); }

void CheckButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool enabled = isEnabled();
  double fill = 0.16;
  // Pressed is tested before hovered, because a button held down is usually under the mouse as
  // well.
  if (enabled && isDown()) fill = 0.30;
  else if (enabled && underMouse()) fill = 0.22;
  else if (!enabled) fill = 0.07;
  painter.setPen(Qt::NoPen);
  painter.setBrush(color(Paint{accent_, fill}));
  const QRectF box(rect());
  painter.drawRoundedRect(box, kButtonRadius, kButtonRadius);
  if (enabled && showsFocusRing(this)) paintFocusRing(painter, box, kButtonRadius);
  painter.setFont(font());
  painter.setPen(color(enabled ? Token::textPrimary : Token::textFaint));
  QFontMetricsF metrics(font());
  // Keeps 8 free on each side; max() stops a button narrower than 16 from asking for a negative
  // width.
  painter.drawText(box, Qt::AlignCenter,
                   metrics.elidedText(text(), Qt::ElideRight, std::max(0.0, box.width() - 16)));
}

void CheckButton::keyPressEvent(QKeyEvent* event) {
  // Space is the button's own key; Return presses it too, as in a dialog.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
    // Shows the button pressed for a moment before it clicks. A disabled button does not get here
    // and leaves the key to the base class.
    animateClick();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

}  // namespace app::gui
