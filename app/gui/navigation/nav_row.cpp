/*
 * Paints a full-width button row by hand: a symbol in a fixed frame at the left, the title, and a
 * chevron held at the right edge. The size hint and the painting use the same insets, font and
 * symbol sizes, so a change to one has to be made in the other.
 */
#include "gui/navigation/nav_row.h"

#include <QPainter>
#include <QPainterPath>

#include "gui/components/focus_ring.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "gui/theme/symbols.h"

namespace app::gui {

using present::Token;

namespace {
constexpr int kInsetH = 10, kInsetV = 8, kSpacing = 10, kSymbolFrame = 18;
}

NavRow::NavRow(std::string symbol, const QString& title, QWidget* parent)
    : PlainButton(parent), symbol_(std::move(symbol)), title_(title) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(title);
}

QSize NavRow::sizeHint() const {
  QFontMetrics fm(pixelFont(12.5, Weight::medium));
  int h = std::max({fm.height(), symbolExtent(13), symbolExtent(11)}) + 2 * kInsetV;
  // Everything but the title and the chevron adds up to 20 + 18 + 10 + 10 = 58 pixels.
  int w = 2 * kInsetH + kSymbolFrame + kSpacing + fm.horizontalAdvance(title_) + kSpacing +
          symbolExtent(11);
  return {w, h};
}

void NavRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF r = rect();
  if (lit()) {
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    p.fillPath(path, color(Token::fill06));
  }
  double cy = r.center().y();
  QRectF symbolBox(kInsetH, cy - kSymbolFrame / 2.0, kSymbolFrame, kSymbolFrame);
  paintSymbol(p, symbolBox, symbol_, color(Token::textTertiary), 13);

  QFont f = pixelFont(12.5, Weight::medium);
  p.setFont(f);
  p.setPen(color(Token::textSecondary));
  double chevron = symbolExtent(11);
  // The title starts at 38 and gets the width less 58 and the chevron, which at the hinted width
  // is just its own advance; a narrower row elides it.
  QRectF textBox(kInsetH + kSymbolFrame + kSpacing, 0,
                 r.width() - (kInsetH + kSymbolFrame + kSpacing) - kSpacing - chevron - kInsetH,
                 r.height());
  p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(f).elidedText(title_, Qt::ElideRight, static_cast<int>(textBox.width())));
  QRectF chevronBox(r.width() - kInsetH - chevron, cy - chevron / 2, chevron, chevron);
  paintSymbol(p, chevronBox, "chevron.right", color(Token::textFaintest), 11, Weight::semibold);
  if (showsFocusRing(this)) paintFocusRing(p, r, 8);
}

}  // namespace app::gui
