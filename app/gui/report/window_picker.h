// The report's window picker: a segmented control without a label, one
// segment per window ("24 hours", "48 hours", "7 days"), the chosen one lit.
// A click on a segment or the arrow keys choose (Tab reaches it; the focus
// ring shows); windowChosen fires only when the user changes the choice. To
// a screen reader it is a row of tabs, each with its title and whether it
// is selected.
#pragma once

#include <QWidget>
#include <cstdint>

#include "gui/components/accessibility.h"

namespace app::gui {

class WindowPicker : public QWidget, public SegmentedAccess {
  Q_OBJECT
 public:
  explicit WindowPicker(QWidget* parent = nullptr);

  uint32_t windowHours() const;
  int current() const { return current_; }
  // Shows the window without signalling; a window not in the picker
  // leaves it as it is.
  void setWindowHours(uint32_t hours);
  // Where segment `index` is drawn.
  QRectF segmentRect(int index) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  int segmentCount() const override;
  QString segmentTitle(int index) const override;
  int selectedSegment() const override { return current_; }
  QRect segmentBounds(int index) const override { return segmentRect(index).toAlignedRect(); }
  void pressSegment(int index) override { choose(index); }

 signals:
  void windowChosen(uint32_t hours);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void choose(int index);
  int segmentAt(QPointF position) const;

  int current_ = 0;
  int hovered_ = -1;
};

}  // namespace app::gui
