// The base of the application's chrome-less buttons (round symbol buttons,
// list rows, cards, the onboarding bar): it draws nothing itself, tracks
// the pointer for a hover look, takes focus, and acts on a click, Space,
// Return or Enter.
#pragma once

#include <QAbstractButton>

namespace app::gui {

class PlainButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit PlainButton(QWidget* parent = nullptr);

  bool hovered() const { return hovered_; }
  // Hovered, or focused from the keyboard: the lit look.
  bool lit() const { return hovered_ || hasFocus(); }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool hovered_ = false;
};

}  // namespace app::gui
