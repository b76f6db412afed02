// What the painted parts of the application tell assistive technology.
// Qt hands screen readers (through AT-SPI) a tree of accessible objects,
// and a widget that paints its own text is an unnamed box in it. Here the
// figures get a name and a value read aloud ("Ping", "23 milliseconds"),
// a painted paragraph its text, and a segmented picker one child per
// segment with its title and whether it is the selected one.
//
// The objects come from one factory installed with Qt the first time any
// of these is used; nothing changes for widgets that do not ask.
#pragma once

#include <QRect>
#include <QString>

class QWidget;

namespace app::gui {

// A painted figure: `name` is what it measures, `value` the figure in
// words. A change is announced while a screen reader listens.
void setAccessibleFigure(QWidget* widget, const QString& name, const QString& value);
// The value set above (empty when none).
QString accessibleFigureValue(const QWidget* widget);

// A row of choices of which one is selected, drawn by the control itself.
// A control implements this and calls makeSegmentedAccessible(this) in its
// constructor and segmentSelected() whenever the selection moves.
class SegmentedAccess {
 public:
  virtual ~SegmentedAccess() = default;
  virtual int segmentCount() const = 0;
  virtual QString segmentTitle(int index) const = 0;
  // -1 when none is.
  virtual int selectedSegment() const = 0;
  // Where the segment is drawn, in the control's coordinates.
  virtual QRect segmentBounds(int index) const = 0;
  // What a click on the segment does.
  virtual void pressSegment(int index) = 0;
};

void makeSegmentedAccessible(QWidget* control);
void segmentSelected(QWidget* control, int index);

// Installs the factory (done by the functions above; tests that read the
// tree of a widget built elsewhere call it first).
void installAccessibleFactory();

}  // namespace app::gui
