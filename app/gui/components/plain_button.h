// The base of the application's chrome-less buttons (round symbol buttons,
// list rows, cards, the onboarding bar): it draws nothing itself, tracks
// the pointer for a hover look (Qt repaints it as the pointer comes and
// goes), takes the focus from Tab (a click leaves it
// where it was), and acts on a click, Space, Return or Enter. Subclasses
// draw the focus ring (gui/components/focus_ring.h) while it has the focus.
#pragma once

#include <QAbstractButton>

namespace app::gui {

class PlainButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit PlainButton(QWidget* parent = nullptr);

  bool hovered() const { return underMouse(); }
  // Hovered, or focused from the keyboard: the lit look (with the ring
  // when focused).
  bool lit() const { return underMouse() || hasFocus(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace app::gui
