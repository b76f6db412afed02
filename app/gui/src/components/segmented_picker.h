// A segmented picker without a label: a rounded track with one segment per
// choice, the chosen one lit. Click a segment, or use the arrow keys while
// it has focus.
#pragma once

#include <QStringList>
#include <QWidget>

namespace app::gui {

class SegmentedPicker : public QWidget {
  Q_OBJECT
 public:
  explicit SegmentedPicker(QStringList items, QWidget* parent = nullptr);

  int current() const { return current_; }
  // Emits currentChanged when the choice changes.
  void setCurrent(int index);
  QStringList items() const { return items_; }
  // Where segment `index` is drawn.
  QRectF segmentRect(int index) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void currentChanged(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QStringList items_;
  int current_ = 0;
};

}  // namespace app::gui
