// A column of equal rows drawn by a delegate, for lists that sit in a
// scrolling panel: the view does not scroll itself but grows to its rows,
// so the panel scrolls it together with whatever stands above it; Qt
// paints only the rows in view. Each row is a button: a click (or Return
// or Space while the list has focus) activates it. Tab into the list
// lights its first row, which wears the focus ring; Up and Down move it
// and keep it in view; the other keys go on to the panel (Page Down, Home,
// Escape). The pointer lights the row under it. A text a row had to cut
// short shows whole in a tooltip. A screen reader finds one item per row,
// named by the model's Qt::AccessibleTextRole.
//
// Why a list view and not a widget of our own: hover, clicks, the current
// row, painting only what is exposed and the accessible rows all come from
// Qt; what is left here is what a list inside a scrolling panel needs.
#pragma once

#include <QListView>
#include <QStyledItemDelegate>
#include <vector>

class QFontMetricsF;

namespace app::gui {

// Draws one row of a RowView into its box (the item without the gap below
// it), lit under the pointer or the focus; the focus ring is drawn here.
class RowDelegate : public QStyledItemDelegate {
 public:
  // A line of text where the row draws it, whole and as shown.
  struct Line {
    QRectF box;
    QString whole, shown;
  };
  // `text` cut at its end (keeping its order, see outside_text.h) to fit
  // `box`.
  static Line line(const QFontMetricsF& metrics, QString text, const QRectF& box);

  explicit RowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

  int rowHeight() const { return rowHeight_; }
  int spacing() const { return spacing_; }
  // Where the row of the item at `item` is drawn.
  QRectF rowBox(const QRect& item) const;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 protected:
  void setRowMetrics(int rowHeight, int spacing);
  virtual void paintRow(QPainter& painter, const QModelIndex& index, const QRectF& box,
                        bool lit) const = 0;
  // The row's texts that may be cut, laid out as paintRow draws them.
  virtual std::vector<Line> lines(const QModelIndex& index, const QRectF& box) const = 0;

 private:
  int rowHeight_ = 40;
  int spacing_ = 0;
};

class RowView : public QListView {
  Q_OBJECT
 public:
  // Every row's rounded outline, for the focus ring.
  static constexpr double kRowRadius = 10;

  // `rows` and `delegate` become the view's children.
  RowView(QAbstractItemModel* rows, RowDelegate* delegate, QWidget* parent = nullptr);

  int count() const;
  int rowHeight() const { return delegate_->rowHeight(); }
  // Where row `row` lies, in the list's (and its viewport's) coordinates.
  QRect rowRect(int row) const;
  // The row at `point`, or -1 between rows and outside.
  int rowAt(QPoint point) const;
  // Between rows there is no item: no hover, click or tooltip there.
  QModelIndex indexAt(const QPoint& point) const override;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void rowActivated(int row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void fitHeight();

  RowDelegate* delegate_;
  int keptRow_ = -1;
};

}  // namespace app::gui
