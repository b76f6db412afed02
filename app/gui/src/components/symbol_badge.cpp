/*
 * Paints a disc with an optional symbol centred on it; set() replaces fill, symbol and colour
 * together and schedules the repaint.
 */
#include "components/symbol_badge.h"

#include <QPainter>

#include "theme/symbols.h"

namespace app::gui {

SymbolBadge::SymbolBadge(int diameter, double px, Weight weight, QWidget* parent)
    : QWidget(parent), px_(px), weight_(weight) {
  setFixedSize(diameter, diameter);
}

void SymbolBadge::set(const QColor& fill, std::string_view symbol, const QColor& symbolColor) {
  // Setting the same look again costs no repaint, so callers may repeat it freely.
  if (fill == fill_ && symbol == symbol_ && symbolColor == symbolColor_) return;
  fill_ = fill;
  symbol_ = std::string(symbol);
  symbolColor_ = symbolColor;
  update();
}

void SymbolBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill_);
  p.drawEllipse(QRectF(rect()));
  // An empty name leaves a plain disc.
  if (!symbol_.empty()) paintSymbol(p, QRectF(rect()), symbol_, symbolColor_, px_, weight_);
}

}  // namespace app::gui
