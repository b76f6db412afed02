#include "gui/components/segmented_picker.h"

#include <QFontMetricsF>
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
constexpr double kSegmentRadius = 5.5;
constexpr double kTextPx = 11.5;

}  // namespace

SegmentedPicker::SegmentedPicker(QStringList items, QWidget* parent)
    : QWidget(parent), items_(std::move(items)) {
  setFont(pixelFont(kTextPx, Weight::medium));
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  makeSegmentedAccessible(this);
}

void SegmentedPicker::setCurrent(int index) {
  if (index < 0 || index >= items_.size() || index == current_) return;
  current_ = index;
  update();
  segmentSelected(this, index);
  emit currentChanged(index);
}

QRectF SegmentedPicker::segmentRect(int index) const {
  if (items_.isEmpty()) return {};
  const double w = (width() - 2 * kInset) / items_.size();
  return QRectF(kInset + index * w, kInset, w, height() - 2 * kInset);
}

QSize SegmentedPicker::sizeHint() const {
  QFontMetricsF metrics(font());
  double widest = 0;
  for (const QString& item : items_) widest = std::max(widest, metrics.horizontalAdvance(item));
  return QSize(static_cast<int>(std::ceil((widest + 24) * items_.size() + 2 * kInset)), kHeight);
}

QSize SegmentedPicker::minimumSizeHint() const { return QSize(40, kHeight); }

void SegmentedPicker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color(Token::fill06));
  p.drawRoundedRect(QRectF(rect()), kTrackRadius, kTrackRadius);
  p.setFont(font());
  QFontMetricsF metrics(font());
  for (int i = 0; i < items_.size(); ++i) {
    const QRectF box = segmentRect(i);
    if (i == current_) {
      p.setPen(Qt::NoPen);
      p.setBrush(color(Token::fill10));
      p.drawRoundedRect(box, kSegmentRadius, kSegmentRadius);
    }
    p.setPen(color(i == current_ ? Token::textPrimary : Token::textTertiary));
    p.drawText(box, Qt::AlignCenter,
               metrics.elidedText(items_[i], Qt::ElideRight, std::max(0.0, box.width() - 8)));
  }
  if (showsFocusRing(this)) paintFocusRing(p, QRectF(rect()), kTrackRadius);
}

void SegmentedPicker::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  for (int i = 0; i < items_.size(); ++i) {
    if (segmentRect(i).contains(event->position())) setCurrent(i);
  }
}

void SegmentedPicker::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left: setCurrent(current_ - 1); return;
    case Qt::Key_Right: setCurrent(current_ + 1); return;
    default: QWidget::keyPressEvent(event);
  }
}

}  // namespace app::gui
