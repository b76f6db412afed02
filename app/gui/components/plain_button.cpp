/*
 * Turns Return and Enter into clicks and leaves the other keys to QAbstractButton.
 */
#include "gui/components/plain_button.h"

#include <QKeyEvent>

namespace app::gui {

PlainButton::PlainButton(QWidget* parent) : QAbstractButton(parent) {
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
}

void PlainButton::keyPressEvent(QKeyEvent* event) {
  // Space is the base class's.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Does nothing while the button is disabled.
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

}  // namespace app::gui
