/*
 * Paints a circle of fixed size with one symbol in it, asking the base class's lit() at each paint
 * which fill to use.
 */
#include "gui/components/round_button.h"

#include <QPainter>

#include "gui/components/focus_ring.h"
#include "gui/theme/symbols.h"

namespace app::gui {

RoundButton::RoundButton(std::string symbol, double px, Weight weight, const QColor& symbolColor,
                         const QColor& fill, int diameter, QWidget* parent)
    : PlainButton(parent),
      symbol_(std::move(symbol)),
      px_(px),
      weight_(weight),
      symbolColor_(symbolColor),
      fill_(fill),
      diameter_(diameter) {
  setFixedSize(diameter, diameter);
}

void RoundButton::setHoverFill(const QColor& fill) {
  hoverFill_ = fill;
  update();
}

void RoundButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Without a hover fill the plain one stays, lit or not.
  p.setBrush(hoverFill_ && lit() ? *hoverFill_ : fill_);
  p.drawEllipse(QRectF(rect()));
  paintSymbol(p, QRectF(rect()), symbol_, symbolColor_, px_, weight_);
  // Half the diameter as corner radius makes the ring a circle; 2.0 keeps the half, 13.5 for 27.
  if (showsFocusRing(this)) paintFocusRing(p, QRectF(rect()), diameter_ / 2.0);
}

}  // namespace app::gui
