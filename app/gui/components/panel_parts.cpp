/*
 * Factory functions return text widgets, fonts and colours already set from the theme, and three
 * small widgets paint themselves. The factories look a token's colour up once and store it in what
 * they build, while Divider and ActionButton look theirs up at each paint. ActionButton measures
 * in sizeHint and draws in paintEvent from the same paddings, gap and symbol extent, so a change
 * to one of the two needs the other.
 */
#include "gui/components/panel_parts.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <cmath>

#include "gui/components/focus_ring.h"
#include "gui/theme/color.h"
#include "gui/theme/symbols.h"

namespace app::gui {

using present::Token;

namespace {

constexpr int kButtonPadV = 8;
constexpr int kButtonPadH = 12;
constexpr int kButtonGap = 6;
constexpr double kButtonRadius = 8;

}  // namespace

ClampedText* makeText(QWidget* parent, double px, Weight weight, Token token, int maxLines) {
  auto* text = new ClampedText(parent);
  text->setFont(pixelFont(px, weight));
  text->setColor(color(token));
  text->setMaxLines(maxLines);
  return text;
}

QLabel* makeLabel(QWidget* parent, const QString& text, const QFont& font, Token token) {
  auto* label = new QLabel(text, parent);
  // Left to itself QLabel guesses the format, and a text that looks like markup would be rendered
  // as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color(token));
  palette.setColor(QPalette::Text, color(token));
  palette.setColor(QPalette::Highlight, color(Token::accent));
  palette.setColor(QPalette::HighlightedText, color(Token::white));
  label->setPalette(palette);
  return label;
}

QFont spacedFont(double px, Weight weight, double letterSpacing) {
  QFont f = pixelFont(px, weight);
  f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return f;
}

ClampedText* makeHeading(QWidget* parent, const QString& text, double px, double letterSpacing) {
  auto* heading = new ClampedText(parent);
  heading->setFont(spacedFont(px, Weight::bold, letterSpacing));
  heading->setColor(color(Token::textFaint));
  heading->setText(text);
  return heading;
}

QColor windowBackground() {
  QColor background = color(Token::popoverBG);
  background.setAlpha(255);
  return background;
}

Divider::Divider(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), color(Token::fill06)); }

// Starts from an invalid QColor, so the first setColor with a valid one counts as a change and
// repaints.
Dot::Dot(int diameter, QWidget* parent) : Dot(diameter, QColor(), parent) {}

Dot::Dot(int diameter, const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
  setFixedSize(diameter, diameter);
}

void Dot::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void Dot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  p.drawEllipse(QRectF(rect()));
}

ActionButton::ActionButton(std::string symbol, const QString& title, double px, Weight weight,
                           QWidget* parent)
    : PlainButton(parent), symbol_(std::move(symbol)), px_(px), weight_(weight) {
  setText(title);
  // The size and weight are also kept as fields, because the symbol is drawn at them too.
  setFont(pixelFont(px, weight));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ActionButton::sizeHint() const {
  QFontMetricsF metrics(font());
  const int extent = symbolExtent(px_);
  const double textHeight = std::max<double>(metrics.height(), extent);
  // For an extent of 14 and a title 50.3 wide this is 14 + 6 + 50.3 + 24 = 94.3, returned as 95;
  // rounding down would make paintEvent elide a title that should fit.
  const double width = extent + kButtonGap + metrics.horizontalAdvance(text()) + 2 * kButtonPadH;
  return QSize(static_cast<int>(std::ceil(width)),
               static_cast<int>(std::ceil(textHeight)) + 2 * kButtonPadV);
}

QSize ActionButton::minimumSizeHint() const {
  // Room for the symbol and its padding alone: in paintEvent `available` is then -6, which is
  // clamped to 0, and the symbol stays at the left padding.
  return QSize(symbolExtent(px_) + 2 * kButtonPadH, sizeHint().height());
}

void ActionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.4);
  p.setPen(Qt::NoPen);
  // `lit` already names the local inside its own initializer, so the method needs this->.
  const bool lit = isEnabled() && (this->lit() || isDown());
  p.setBrush(color(lit ? Token::fill10 : Token::fill06));
  p.drawRoundedRect(QRectF(rect()), kButtonRadius, kButtonRadius);

  QFontMetricsF metrics(font());
  const int extent = symbolExtent(px_);
  const double available = width() - 2.0 * kButtonPadH - extent - kButtonGap;
  const QString title = metrics.elidedText(text(), Qt::ElideRight, std::max(0.0, available));
  const double contentWidth = extent + kButtonGap + metrics.horizontalAdvance(title);
  // A title that was cut fills the room there is; the maximum keeps the symbol from sliding into
  // the padding.
  double x = std::max<double>(kButtonPadH, (width() - contentWidth) / 2);
  const QColor ink = color(Token::textSecondary);
  paintSymbol(p, QRectF(x, (height() - extent) / 2.0, extent, extent), symbol_, ink, px_, weight_);
  x += extent + kButtonGap;
  p.setFont(font());
  p.setPen(ink);
  // drawText at a point takes the baseline, not the top: height 33, metrics height 16 and ascent
  // 12 give 8.5 + 12 = 20.5.
  const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
  p.drawText(QPointF(x, baseline), title);
  if (isEnabled() && showsFocusRing(this)) paintFocusRing(p, QRectF(rect()), kButtonRadius);
}

}  // namespace app::gui
