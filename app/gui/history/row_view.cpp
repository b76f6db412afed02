/*
 * Fits a Qt list view into a panel that does the scrolling: the view fixes its height to its rows
 * and refits when the model is reset or rows come and go. To Qt an item is a row plus the gap
 * below it; the delegate's rowBox trims that gap, and painting, tooltips and hit tests share the
 * result. The current index serves as the keyboard's lit row. Clicks and activation keys both end
 * in rowActivated.
 */
#include "gui/history/row_view.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolTip>
#include <algorithm>

#include "gui/components/focus_ring.h"
#include "gui/components/outside_text.h"

namespace app::gui {

RowDelegate::Line RowDelegate::line(const QFontMetricsF& metrics, QString text,
                                    const QRectF& box) {
  // The cut text is made before the original is moved into the result.
  QString shown = elidedKeepingOrder(metrics, text, std::max(0.0, box.width()));
  return {box, std::move(text), std::move(shown)};
}

void RowDelegate::setRowMetrics(int rowHeight, int spacing) {
  rowHeight_ = std::max(1, rowHeight);
  spacing_ = std::max(0, spacing);
}

QRectF RowDelegate::rowBox(const QRect& item) const {
  return QRectF(item.left(), item.top(), item.width(), rowHeight_);
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // The gap belongs to the item: a row of 40 with spacing 5 makes an item of 45.
  return QSize(200, rowHeight_ + spacing_);
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
  // The view marks the current row only while it has the focus.
  const bool focused = option.state & QStyle::State_HasFocus;
  const QRectF box = rowBox(option.rect);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  paintRow(*painter, index, box, focused || (option.state & QStyle::State_MouseOver));
  painter->restore();
  // Drawn after restore, so the ring lies over the row's content and is free of the painter state
  // paintRow left.
  if (focused) paintFocusRing(*painter, box, RowView::kRowRadius);
}

bool RowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                            const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip) return false;
  if (index.isValid()) {
    // The lines are laid out anew from the item's rectangle, not remembered from painting, so
    // lines() must use the same geometry as paintRow for the pointer to hit the right text.
    for (const Line& l : lines(index, rowBox(option.rect))) {
      if (l.shown != l.whole && l.box.contains(event->pos())) {
        QToolTip::showText(event->globalPos(), l.whole, view->viewport(), l.box.toAlignedRect());
        return true;
      }
    }
  }
  QToolTip::hideText();
  event->ignore();
  return true;
}

RowView::RowView(QAbstractItemModel* rows, RowDelegate* delegate, QWidget* parent)
    : QListView(parent), delegate_(delegate) {
  // Setting a model or delegate on a Qt view does not hand over ownership; the parent does, and
  // deletes them with the view.
  rows->setParent(this);
  delegate->setParent(this);
  setModel(rows);
  setItemDelegate(delegate);
  // Holds because sizeHint ignores the index, and spares Qt measuring items one by one.
  setUniformItemSizes(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  viewport()->setAttribute(Qt::WA_Hover);
  viewport()->setAutoFillBackground(false);
  viewport()->setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { emit rowActivated(index.row()); });
  // A list that changes under the keyboard keeps the lit row where it was.
  connect(rows, &QAbstractItemModel::modelAboutToBeReset, this,
          [this] { keptRow_ = currentIndex().row(); });
  // Connected after setModel, so the view's own reset handling runs first; in the other order it
  // would clear the row restored here.
  connect(rows, &QAbstractItemModel::modelReset, this, [this] {
    fitHeight();
    // The row number is kept, not the item: row 4 returns if the new model has at least 5 rows and
    // is dropped if it has 4. NoUpdate moves the current index without touching the selection.
    if (keptRow_ >= 0 && keptRow_ < count())
      selectionModel()->setCurrentIndex(model()->index(keptRow_, 0),
                                        QItemSelectionModel::NoUpdate);
    keptRow_ = -1;
  });
  connect(rows, &QAbstractItemModel::rowsInserted, this, &RowView::fitHeight);
  connect(rows, &QAbstractItemModel::rowsRemoved, this, &RowView::fitHeight);
  fitHeight();
}

int RowView::count() const { return model()->rowCount(); }

QRect RowView::rowRect(int row) const {
  return delegate_->rowBox(visualRect(model()->index(row, 0))).toRect();
}

int RowView::rowAt(QPoint point) const { return indexAt(point).row(); }

QModelIndex RowView::indexAt(const QPoint& point) const {
  const QModelIndex index = QListView::indexAt(point);
  // With rows of 40 and gaps of 5, y = 42 belongs to item 0 for Qt but lies below its row, so the
  // result is an invalid index.
  return index.isValid() && rowRect(index.row()).contains(point) ? index : QModelIndex();
}

QSize RowView::sizeHint() const {
  const int n = count();
  // The last item's gap is left off: 3 rows of 40 with gaps of 5 give 3 * 45 - 5 = 130.
  return QSize(200, n == 0 ? 0 : n * (rowHeight() + delegate_->spacing()) - delegate_->spacing());
}

void RowView::fitHeight() {
  setFixedHeight(sizeHint().height());
  viewport()->update();
}

void RowView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    // The base class moves the current index, and currentChanged then scrolls the panel.
    case Qt::Key_Down: return QListView::keyPressEvent(event);
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (currentIndex().isValid()) emit rowActivated(currentIndex().row());
      return;
    // The rest is the panel's: it pages and scrolls the whole column.
    default: return QWidget::keyPressEvent(event);
  }
}

void RowView::focusOutEvent(QFocusEvent* event) {
  // Back with Tab, the first row is lit again.
  selectionModel()->clearCurrentIndex();
  QListView::focusOutEvent(event);
}

// Scrolling hangs on the current index rather than on the keys, so a row restored after a reset is
// also brought into view. Clearing the index on focus loss leaves the panel where it is.
void RowView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QListView::currentChanged(current, previous);
  if (!current.isValid()) return;
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(w);
    if (!area || !area->widget()) continue;
    const QRect row = rowRect(current.row());
    // Row rectangles are in viewport coordinates, so the mapping starts from the viewport.
    const QPoint centre = viewport()->mapTo(area->widget(), row.center());
    area->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + 8);
    break;
  }
}

}  // namespace app::gui
