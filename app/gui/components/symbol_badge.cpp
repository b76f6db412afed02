/*
 * Keeps the circle and its symbol in a pixmap that set() discards on a real change and
 * paintEvent() rebuilds when it is missing or no longer fits.
 */
#include "gui/components/symbol_badge.h"

#include <QPainter>

#include "gui/theme/symbols.h"

namespace app::gui {

SymbolBadge::SymbolBadge(int diameter, double px, Weight weight, QWidget* parent)
    : QWidget(parent), px_(px), weight_(weight) {
  setFixedSize(diameter, diameter);
}

void SymbolBadge::set(const QColor& fill, std::string_view symbol, const QColor& symbolColor) {
  if (fill == fill_ && symbol == symbol_ && symbolColor == symbolColor_) return;
  fill_ = fill;
  symbol_ = std::string(symbol);
  symbolColor_ = symbolColor;
  // A null pixmap marks the picture as stale; the next paint draws it anew.
  drawn_ = QPixmap();
  update();
}

void SymbolBadge::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  if (drawn_.isNull() || drawn_.deviceIndependentSize() != QSizeF(size()) ||
      drawn_.devicePixelRatio() != dpr) {
    // Sized in device pixels: a 34-pixel badge at ratio 2 gets a 68-pixel pixmap, still drawn in
    // widget coordinates.
    drawn_ = QPixmap(size() * dpr);
    drawn_.setDevicePixelRatio(dpr);
    drawn_.fill(Qt::transparent);
    QPainter p(&drawn_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawEllipse(QRectF(rect()));
    if (!symbol_.empty()) paintSymbol(p, QRectF(rect()), symbol_, symbolColor_, px_, weight_);
  }
  QPainter(this).drawPixmap(0, 0, drawn_);
}

}  // namespace app::gui
