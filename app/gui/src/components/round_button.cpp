/*
 * A fixed-size round button that paints a filled disc with a symbol in its middle. Pointer and
 * focus state only choose between two fills at paint time, and clicks go through QAbstractButton,
 * with Return and Enter added to its keys.
 */
#include "components/round_button.h"

#include <QKeyEvent>
#include <QPainter>

#include "theme/symbols.h"

namespace app::gui {

RoundButton::RoundButton(std::string symbol, double px, Weight weight, const QColor& symbolColor,
                         const QColor& fill, int diameter, QWidget* parent)
    : QAbstractButton(parent),
      symbol_(std::move(symbol)),
      px_(px),
      weight_(weight),
      symbolColor_(symbolColor),
      fill_(fill),
      diameter_(diameter) {
  setFixedSize(diameter, diameter);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void RoundButton::setHoverFill(const QColor& fill) {
  hoverFill_ = fill;
  update();
}

void RoundButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // While no hover fill is set, the button keeps its plain fill under the pointer and with focus.
  // Keyboard focus lights it just as hovering does.
  p.setBrush(hoverFill_ && (hovered_ || hasFocus()) ? *hoverFill_ : fill_);
  p.drawEllipse(QRectF(rect()));
  paintSymbol(p, QRectF(rect()), symbol_, symbolColor_, px_, weight_);
}

void RoundButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void RoundButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void RoundButton::keyPressEvent(QKeyEvent* event) {
  // Space is the base class's; Return acts too, as on the rows.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Returning here keeps the key from the base class, so one press gives one click.
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

}  // namespace app::gui
