// The symbols the views name ("wifi", "bolt.fill", "checkmark.circle", ...):
// one table from each name to an SVG compiled into the binary, drawn as a
// single-colour glyph tinted at a size. No icon theme is consulted, so a
// machine without one draws the same.
//
// Sizes follow the text's convention: `px` is the symbol's size as a font
// size in logical pixels; the glyph occupies a square of symbolExtent(px).
// The weight thickens strokes as a font's weight would.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <span>
#include <string_view>

#include "gui/theme/font.h"

class QPainter;
class QRectF;

namespace app::gui {

// Every name the table holds, in alphabetical order.
std::span<const std::string_view> symbolNames();
bool hasSymbol(std::string_view name);

// The side of the square a symbol of size `px` occupies, in logical pixels.
int symbolExtent(double px);

// The glyph tinted `color` in a square of symbolExtent(px) logical pixels,
// rendered for the device pixel ratio `dpr` (0: the primary screen's). An
// unknown name logs once and draws a neutral placeholder glyph, never
// nothing. Results are cached.
QPixmap symbol(std::string_view name, const QColor& color, double px,
               Weight weight = Weight::regular, qreal dpr = 0);

// The same as an icon (normal and disabled modes).
QIcon symbolIcon(std::string_view name, const QColor& color, double px,
                 Weight weight = Weight::regular);

// Draws the glyph centred in `box` at the painter's device pixel ratio.
void paintSymbol(QPainter& painter, const QRectF& box, std::string_view name,
                 const QColor& color, double px, Weight weight = Weight::regular);

}  // namespace app::gui
