/*
 * Keeps a column of equal rows in one widget and finds rows by arithmetic, with no object per row.
 * A subclass sets the metrics and count, which fix the widget's height, and draws in paintRow.
 * Pointer and keys move one shared lit row through setLit, while a completed click or an
 * activation key emits activated. Painting also records the texts that were cut, and the tooltip
 * event looks them up by position.
 */
#include "gui/history/row_list.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <algorithm>

#include "gui/components/focus_ring.h"
#include "gui/components/outside_text.h"

namespace app::gui {

RowList::RowList(QWidget* parent) : QWidget(parent) {
  // Without tracking, move events come only while a button is held, and hovering would light
  // nothing.
  setMouseTracking(true);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void RowList::setRowMetrics(int rowHeight, int spacing) {
  // The limits keep rowHeight_ + spacing_ at 1 or more; rowAt and paintEvent divide by it.
  rowHeight_ = std::max(1, rowHeight);
  spacing_ = std::max(0, spacing);
  setFixedHeight(sizeHint().height());
  update();
}

void RowList::setCount(int count) {
  count = std::max(0, count);
  // Going from 5 rows to 3 drops a lit row 4 but keeps a lit row 2, so no index points past the
  // end.
  if (lit_ >= count) lit_ = -1;
  if (pressed_ >= count) pressed_ = -1;
  if (count != count_) {
    count_ = count;
    setFixedHeight(sizeHint().height());
  }
  // Repaints even when the count is unchanged, since the rows' contents may differ.
  update();
}

QRect RowList::rowRect(int row) const {
  return QRect(0, row * (rowHeight_ + spacing_), width(), rowHeight_);
}

int RowList::rowAt(QPoint point) const {
  // A negative y must be refused first: integer division rounds towards zero, so -10 would count
  // as row 0.
  if (point.x() < 0 || point.x() >= width() || point.y() < 0) return -1;
  // With rows of 40 and gaps of 5 the step is 45: y = 92 is row 2, while y = 87 falls 42 px into
  // step 1, past the row, and gives -1.
  const int row = point.y() / (rowHeight_ + spacing_);
  if (row >= count_ || point.y() - row * (rowHeight_ + spacing_) >= rowHeight_) return -1;
  return row;
}

QSize RowList::sizeHint() const {
  // Gaps lie between rows only: 3 rows of 40 with gaps of 5 take 130 px. Zero rows need their own
  // case, or the height would be minus one gap.
  const int height = count_ == 0 ? 0 : count_ * rowHeight_ + (count_ - 1) * spacing_;
  return QSize(200, height);
}

void RowList::paintEvent(QPaintEvent* event) {
  if (count_ == 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect area = event->rect();
  const int step = rowHeight_ + spacing_;
  const int first = std::max(0, area.top() / step);
  const int last = std::min(count_ - 1, area.bottom() / step);
  // The rows painted now note their cut texts afresh.
  const QRect painted = rowRect(first).united(rowRect(std::max(first, last)));
  // Notes of rows outside this range stay, as those rows are not redrawn. Without the removal,
  // repeated paints would pile up duplicates.
  std::erase_if(tips_, [&](const auto& tip) { return tip.first.intersects(painted); });
  for (int row = first; row <= last; ++row) {
    painter.save();
    paintRow(painter, row, QRectF(rowRect(row)), row == lit_);
    painter.restore();
  }
  if (lit_ >= first && lit_ <= last && showsFocusRing(this)) {
    paintFocusRing(painter, QRectF(rowRect(lit_)), kRowRadius);
  }
}

QString RowList::elided(const QFontMetricsF& metrics, const QString& text, double width,
                        const QRectF& box) {
  const QString shown = elidedKeepingOrder(metrics, text, std::max(0.0, width));
  if (shown != text) tips_.emplace_back(box.toAlignedRect(), text);
  return shown;
}

bool RowList::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    for (const auto& [box, text] : tips_) {
      if (box.contains(help->pos())) {
        QToolTip::showText(help->globalPos(), text, this, box);
        return true;
      }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  return QWidget::event(event);
}

void RowList::setLit(int row) {
  if (row == lit_) return;
  // The old row is marked for repainting before lit_ changes, so its highlight is cleared too.
  if (lit_ >= 0) update(rowRect(lit_));
  lit_ = row;
  if (lit_ >= 0) update(rowRect(lit_));
}

void RowList::mouseMoveEvent(QMouseEvent* event) { setLit(rowAt(event->position().toPoint())); }

void RowList::mousePressEvent(QMouseEvent* event) {
  // Another button or a press in a gap stores -1, which no release can match.
  pressed_ = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
}

void RowList::mouseReleaseEvent(QMouseEvent* event) {
  const int row = rowAt(event->position().toPoint());
  const bool click = event->button() == Qt::LeftButton && row >= 0 && row == pressed_;
  // Cleared before the signal, so a slot that changes the list finds no press pending.
  pressed_ = -1;
  if (click) emit activated(row);
}

void RowList::leaveEvent(QEvent*) { setLit(-1); }

void RowList::focusInEvent(QFocusEvent* event) {
  // From the keyboard: a row to act on at once.
  if (lit_ < 0 && count_ > 0 && event->reason() != Qt::MouseFocusReason) setLit(0);
  QWidget::focusInEvent(event);
}

void RowList::focusOutEvent(QFocusEvent* event) {
  setLit(-1);
  QWidget::focusOutEvent(event);
}

void RowList::keyPressEvent(QKeyEvent* event) {
  if (count_ == 0) return QWidget::keyPressEvent(event);
  switch (event->key()) {
    // From no lit row (-1), Down gives 0; on the last row it stays there.
    case Qt::Key_Down: setLit(std::min(count_ - 1, lit_ + 1)); break;
    case Qt::Key_Up: setLit(lit_ <= 0 ? 0 : lit_ - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (lit_ >= 0) emit activated(lit_);
      break;
    default: return QWidget::keyPressEvent(event);
  }
  // Keep the lit row in view when the list sits in a scrolling panel.
  if (lit_ < 0) return;
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(w);
    if (!area || !area->widget()) continue;
    const QRect row = rowRect(lit_);
    const QPoint centre = mapTo(area->widget(), row.center());
    // ensureVisible takes a point and margins: for a 40 px row, 28 px around the centre shows the
    // whole row and 8 px beyond.
    area->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + 8);
    break;
  }
}

}  // namespace app::gui
