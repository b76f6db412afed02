#include "gui/report/window_picker.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "core/present/report/report_rules.h"
#include "gui/components/focus_ring.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui {

using present::Token;
using present::report::kWindowChoices;

namespace {

constexpr int kHeight = 26;
constexpr double kTrackRadius = 7;
constexpr double kInset = 2;
constexpr double kTextPx = 11.5;

QString titleOf(int index) {
  const auto title = kWindowChoices[static_cast<size_t>(index)].title;
  return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

}  // namespace

WindowPicker::WindowPicker(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFocusPolicy(Qt::TabFocus);
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("Report window"));
  makeSegmentedAccessible(this);
  setWindowHours(present::report::kDefaultWindowHours);
}

int WindowPicker::segmentCount() const { return static_cast<int>(kWindowChoices.size()); }

QString WindowPicker::segmentTitle(int index) const {
  return index >= 0 && index < segmentCount() ? titleOf(index) : QString();
}

uint32_t WindowPicker::windowHours() const {
  return kWindowChoices[static_cast<size_t>(current_)].hours;
}

void WindowPicker::setWindowHours(uint32_t hours) {
  for (size_t i = 0; i < kWindowChoices.size(); ++i) {
    if (kWindowChoices[i].hours == hours && current_ != static_cast<int>(i)) {
      current_ = static_cast<int>(i);
      update();
      segmentSelected(this, current_);
    }
  }
}

QRectF WindowPicker::segmentRect(int index) const {
  const double count = static_cast<double>(kWindowChoices.size());
  const double w = (width() - 2 * kInset) / count;
  return QRectF(kInset + index * w, kInset, w, height() - 2 * kInset);
}

QSize WindowPicker::sizeHint() const {
  QFontMetricsF metrics(pixelFont(kTextPx, Weight::medium));
  double widest = 0;
  for (size_t i = 0; i < kWindowChoices.size(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(titleOf(static_cast<int>(i))));
  const int width = static_cast<int>(std::ceil((widest + 20) * kWindowChoices.size() + 2 * kInset));
  return QSize(width, kHeight);
}

QSize WindowPicker::minimumSizeHint() const { return QSize(120, kHeight); }

void WindowPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color(Token::fill06));
  painter.drawRoundedRect(QRectF(rect()), kTrackRadius, kTrackRadius);

  const int count = static_cast<int>(kWindowChoices.size());
  // Hair-thin separators between unlit segments, as a segmented control has.
  painter.setBrush(color(Token::fill10));
  for (int i = 1; i < count; ++i) {
    if (i == current_ || i - 1 == current_) continue;
    const QRectF left = segmentRect(i);
    painter.drawRect(QRectF(left.left() - 0.5, left.top() + 5, 1, left.height() - 10));
  }
  const QRectF lit = segmentRect(current_);
  painter.setBrush(color(Token::fill14));
  painter.drawRoundedRect(lit, kTrackRadius - kInset, kTrackRadius - kInset);
  if (hovered_ >= 0 && hovered_ != current_) {
    painter.setBrush(color(Token::fill04));
    painter.drawRoundedRect(segmentRect(hovered_), kTrackRadius - kInset, kTrackRadius - kInset);
  }

  for (int i = 0; i < count; ++i) {
    const bool chosen = i == current_;
    painter.setFont(pixelFont(kTextPx, chosen ? Weight::semibold : Weight::medium));
    painter.setPen(color(chosen ? Token::textPrimary
                                : (i == hovered_ ? Token::textSecondary : Token::textTertiary)));
    painter.drawText(segmentRect(i), Qt::AlignCenter, titleOf(i));
  }
  if (showsFocusRing(this)) paintFocusRing(painter, QRectF(rect()), kTrackRadius);
}

int WindowPicker::segmentAt(QPointF position) const {
  for (int i = 0; i < static_cast<int>(kWindowChoices.size()); ++i)
    if (segmentRect(i).adjusted(-kInset, -kInset, kInset, kInset).contains(position)) return i;
  return -1;
}

void WindowPicker::choose(int index) {
  if (index < 0 || index >= static_cast<int>(kWindowChoices.size()) || index == current_) return;
  current_ = index;
  update();
  segmentSelected(this, current_);
  emit windowChosen(windowHours());
}

void WindowPicker::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) choose(segmentAt(event->position()));
}

void WindowPicker::mouseMoveEvent(QMouseEvent* event) {
  const int at = segmentAt(event->position());
  if (at != hovered_) {
    hovered_ = at;
    update();
  }
}

void WindowPicker::leaveEvent(QEvent*) {
  if (hovered_ != -1) {
    hovered_ = -1;
    update();
  }
}

void WindowPicker::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left: choose(current_ - 1); return;
    case Qt::Key_Right: choose(current_ + 1); return;
    default: QWidget::keyPressEvent(event);
  }
}

}  // namespace app::gui
