/*
 * Builds the font with a whole pixel size, since setPixelSize takes an int: 7.5 becomes 8.
 */
#include "gui/session/card_font.h"

namespace app::gui {

QFont sessionFont(double pixelSize, QFont::Weight weight, double letterSpacing) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(qRound(pixelSize));
  f.setWeight(weight);
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return f;
}

}  // namespace app::gui
