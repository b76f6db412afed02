/*
 * Draws a row of equally wide segments, one of them chosen, and lets the mouse or the arrow keys
 * choose another. Painting and hit testing both take their geometry from segmentRect. Clicks and
 * keys go through pick(), which calls setCurrent() and then emits picked if the choice moved;
 * calling setCurrent() directly emits currentChanged alone. The segment under the pointer is
 * tracked separately and affects only the painting.
 */
#include "gui/components/segmented_picker.h"

#include <QFontMetricsF>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "gui/components/focus_ring.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui {

using present::Token;

namespace {

constexpr int kHeight = 26;
constexpr double kInset = 2;
constexpr double kTrackRadius = 7;
constexpr double kTextPx = 11.5;

}  // namespace

SegmentedPicker::SegmentedPicker(QStringList items, QWidget* parent)
    : SegmentedPicker(std::move(items), SegmentedLook{}, parent) {}

SegmentedPicker::SegmentedPicker(QStringList items, const SegmentedLook& look, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), look_(look) {
  setFont(pixelFont(kTextPx, Weight::medium));
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_Hover, look_.pointerLit);
  makeSegmentedAccessible(this);
}

void SegmentedPicker::setCurrent(int index) {
  // Refusing bad indexes here lets pick() pass on the -1 of a missed click or a step past either
  // end.
  if (index < 0 || index >= items_.size() || index == current_) return;
  // Stored before anyone is told, so a slot that asks for the current segment gets the new one.
  current_ = index;
  update();
  segmentSelected(this, index);
  emit currentChanged(index);
}

void SegmentedPicker::pick(int index) {
  const int before = current_;
  setCurrent(index);
  // Compares current_ rather than `index`, since setCurrent may have refused it.
  if (current_ != before) emit picked(current_);
}

QRectF SegmentedPicker::segmentRect(int index) const {
  // Also keeps the division below from dividing by zero. With 3 items in a width of 304, w is 300
  // / 3 = 100 and segment 1 starts at 102.
  if (items_.isEmpty()) return {};
  const double w = (width() - 2 * kInset) / items_.size();
  return QRectF(kInset + index * w, kInset, w, height() - 2 * kInset);
}

int SegmentedPicker::segmentAt(QPointF position) const {
  // The slop makes neighbours overlap, and the lower index wins: with segments 100 wide and a slop
  // of 2, x = 103 lies in both 0 and 1 and gives 0.
  const double slop = look_.hitSlop;
  for (int i = 0; i < items_.size(); ++i)
    if (segmentRect(i).adjusted(-slop, -slop, slop, slop).contains(position)) return i;
  return -1;
}

int SegmentedPicker::litSegment() const {
  return look_.pointerLit && underMouse() ? underPointer_ : -1;
}

QSize SegmentedPicker::sizeHint() const {
  QFontMetricsF metrics(font());
  double widest = 0;
  for (const QString& item : items_) widest = std::max(widest, metrics.horizontalAdvance(item));
  // Segments share one width, so each must have room for the widest title.
  const double width = (widest + look_.titlePad) * items_.size() + 2 * kInset;
  return QSize(static_cast<int>(std::ceil(width)), kHeight);
}

QSize SegmentedPicker::minimumSizeHint() const { return QSize(look_.minimumWidth, kHeight); }

bool SegmentedPicker::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave: {
      const int at = event->type() == QEvent::HoverLeave
                         ? -1
                         : segmentAt(static_cast<QHoverEvent*>(event)->position());
      // Moves within one segment cause no repaint.
      if (at != underPointer_) {
        underPointer_ = at;
        update();
      }
      break;
    }
    default: break;
  }
  return QWidget::event(event);
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color(Token::fill06));
  p.drawRoundedRect(QRectF(rect()), kTrackRadius, kTrackRadius);
  if (look_.separators) {
    p.setBrush(color(Token::fill10));
    for (int i = 1; i < items_.size(); ++i) {
      // Leaves out the lines on both sides of the chosen segment: with 4 segments and 1 chosen,
      // only the line between 2 and 3 is drawn.
      if (i == current_ || i - 1 == current_) continue;
      const QRectF right = segmentRect(i);
      p.drawRect(QRectF(right.left() - 0.5, right.top() + 5, 1, right.height() - 10));
    }
  }
  const int lit = litSegment();
  const double r = look_.chosenRadius;
  for (int i = 0; i < items_.size(); ++i) {
    const QRectF box = segmentRect(i);
    const bool chosen = i == current_;
    if (chosen || i == lit) {
      p.setPen(Qt::NoPen);
      p.setBrush(color(chosen ? look_.chosenFill : Token::fill04));
      p.drawRoundedRect(box, r, r);
    }
    QFont f = font();
    if (chosen && look_.chosenSemibold) f = pixelFont(kTextPx, Weight::semibold);
    p.setFont(f);
    p.setPen(color(chosen     ? Token::textPrimary
                   : i == lit ? Token::textSecondary
                              : Token::textTertiary));
    const double room = std::max(0.0, box.width() - 8);
    // Measured in `f`, the font it is drawn in, because the semibold title can be wider than the
    // medium one.
    p.drawText(box, Qt::AlignCenter, QFontMetricsF(f).elidedText(items_[i], Qt::ElideRight, room));
  }
  if (showsFocusRing(this)) paintFocusRing(p, QRectF(rect()), kTrackRadius);
}

void SegmentedPicker::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pick(segmentAt(event->position()));
}

void SegmentedPicker::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // At the first segment this asks for -1 and nothing moves: the choice does not wrap round, yet
    // the key still counts as handled.
    case Qt::Key_Left: pick(current_ - 1); return;
    case Qt::Key_Right: pick(current_ + 1); return;
    default: QWidget::keyPressEvent(event);
  }
}

}  // namespace app::gui
