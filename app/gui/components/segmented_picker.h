// A segmented picker without a label: a rounded track with one segment per
// choice, the chosen one lit. Click a segment, or use the arrow keys while
// it has focus (Tab reaches it; the focus ring shows). To a screen reader
// it is a row of tabs, each with its title and whether it is selected.
// currentChanged follows every change; picked only the user's.
#pragma once

#include <QStringList>
#include <QWidget>

#include "core/present/tokens.h"
#include "gui/components/accessibility.h"

namespace app::gui {

// How a picker draws itself. The plain look is History's tabs; a picker
// that stands alone (the report's window) also lights the segment under
// the pointer and draws hair-thin separators between unlit segments.
struct SegmentedLook {
  present::Token chosenFill = present::Token::fill10;
  double chosenRadius = 5.5;
  bool chosenSemibold = false;
  bool separators = false;
  bool pointerLit = false;
  // Room around the widest title, per segment, in the preferred width.
  double titlePad = 24;
  int minimumWidth = 40;
  // How far outside its drawn segment a click still counts.
  double hitSlop = 0;
};

class SegmentedPicker : public QWidget, public SegmentedAccess {
  Q_OBJECT
 public:
  explicit SegmentedPicker(QStringList items, QWidget* parent = nullptr);
  SegmentedPicker(QStringList items, const SegmentedLook& look, QWidget* parent = nullptr);

  int current() const { return current_; }
  // Emits currentChanged when the choice changes.
  void setCurrent(int index);
  QStringList items() const { return items_; }
  // Where segment `index` is drawn.
  QRectF segmentRect(int index) const;
  // The segment the pointer is over (-1 when none, or when the look does
  // not light it).
  int litSegment() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  int segmentCount() const override { return static_cast<int>(items_.size()); }
  QString segmentTitle(int index) const override { return items_.value(index); }
  int selectedSegment() const override { return current_; }
  QRect segmentBounds(int index) const override { return segmentRect(index).toAlignedRect(); }
  void pressSegment(int index) override { pick(index); }

 signals:
  void currentChanged(int index);
  void picked(int index);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // setCurrent, then picked when it changed the choice.
  void pick(int index);
  int segmentAt(QPointF position) const;

  QStringList items_;
  SegmentedLook look_;
  int current_ = 0;
  // Where the last hover event put the pointer (Qt sends them while the
  // pointer is over the picker: WA_Hover).
  int underPointer_ = -1;
};

}  // namespace app::gui
