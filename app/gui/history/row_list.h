// A column of equal rows that paints only the rows in view, so a list of
// hundreds of incidents costs no more to show than the few on screen. Each
// row is a button: a click (or Return or Space while the list has focus)
// activates it; the pointer lights the row under it; Up and Down move the
// lit row. Tab into the list lights its first row, which then wears the
// focus ring. A text a row had to cut short shows whole in a tooltip.
#pragma once

#include <QWidget>
#include <utility>
#include <vector>

class QFontMetricsF;

namespace app::gui {

class RowList : public QWidget {
  Q_OBJECT
 public:
  // Every row's rounded outline, for the focus ring.
  static constexpr double kRowRadius = 10;

  explicit RowList(QWidget* parent = nullptr);

  int count() const { return count_; }
  int rowHeight() const { return rowHeight_; }
  // Where row `row` lies in the list's coordinates.
  QRect rowRect(int row) const;
  // The row at `point`, or -1 between rows and outside.
  int rowAt(QPoint point) const;
  // The row under the pointer (or moved to with the keys); -1 when none.
  int litRow() const { return lit_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void activated(int row);

 protected:
  void setRowMetrics(int rowHeight, int spacing);
  void setCount(int count);
  // Draws row `row` into `box`; `lit` while the pointer is over it.
  virtual void paintRow(QPainter& painter, int row, const QRectF& box, bool lit) = 0;
  // For paintRow: `text` elided at the right to `width`; when it had to be,
  // the pointer resting on `box` shows it whole.
  QString elided(const QFontMetricsF& metrics, const QString& text, double width,
                 const QRectF& box);

  bool event(QEvent* event) override;

  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void setLit(int row);

  int count_ = 0;
  int rowHeight_ = 40;
  int spacing_ = 0;
  int lit_ = -1;
  int pressed_ = -1;
  // The texts cut short where they were last painted.
  std::vector<std::pair<QRect, QString>> tips_;
};

}  // namespace app::gui
