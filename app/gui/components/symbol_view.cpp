/*
 * Paints a named symbol in a chosen colour, repainting only when a setter brings a new value.
 */
#include "gui/components/symbol_view.h"

#include <QPainter>

#include "gui/theme/symbols.h"

namespace app::gui {

SymbolView::SymbolView(double px, Weight weight, QWidget* parent)
    : QWidget(parent), px_(px), weight_(weight) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(std::string_view name) {
  if (name == name_) return;
  name_ = std::string(name);
  update();
}

void SymbolView::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

QSize SymbolView::sizeHint() const {
  // The extent comes from px_ alone, so a new symbol or colour needs a repaint but no new layout.
  int extent = symbolExtent(px_);
  return QSize(extent, extent);
}

void SymbolView::paintEvent(QPaintEvent*) {
  if (name_.empty()) return;
  QPainter painter(this);
  paintSymbol(painter, rect(), name_, color_, px_, weight_);
}

}  // namespace app::gui
