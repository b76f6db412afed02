// A segmented picker without a label: a rounded track with one segment per
// choice, the chosen one lit. Click a segment, or use the arrow keys while
// it has focus (Tab reaches it; the focus ring shows). To a screen reader
// it is a row of tabs, each with its title and whether it is selected.
#pragma once

#include <QStringList>
#include <QWidget>

#include "gui/components/accessibility.h"

namespace app::gui {

class SegmentedPicker : public QWidget, public SegmentedAccess {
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

  int segmentCount() const override { return static_cast<int>(items_.size()); }
  QString segmentTitle(int index) const override { return items_.value(index); }
  int selectedSegment() const override { return current_; }
  QRect segmentBounds(int index) const override { return segmentRect(index).toAlignedRect(); }
  void pressSegment(int index) override { setCurrent(index); }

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
