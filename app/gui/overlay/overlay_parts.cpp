/*
 * Paints small text, divider and icon widgets from values handed to them by setters. In the text
 * widgets a setter compares the new content with what is held, measures only the texts that
 * changed, and asks the surrounding layout to run again only if the rounded-up size differs. Size
 * hints and painting then read those cached sizes and widths, so a text must be measured before
 * either uses it. Sizing and painting repeat the same baseline arithmetic and must be changed
 * together.
 */
#include "gui/overlay/overlay_parts.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "gui/components/to_qstring.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "gui/theme/symbols.h"

namespace app::gui {

using M = present::overlay::OverlayMetrics;


namespace {
// Rounds up so that a fractional size never leaves the widget too small for its text: 35.4 becomes
// 36.
int ceilInt(double v) { return static_cast<int>(std::ceil(v)); }
}  // namespace

// The metrics are built from the member fonts because the parameters have been moved from by then.
// This relies on the fonts being declared before the metrics in the class.
BaselinePair::BaselinePair(QFont first, QFont second, int spacing, QWidget* parent)
    : QWidget(parent),
      firstFont_(std::move(first)),
      secondFont_(std::move(second)),
      firstMetrics_(firstFont_),
      secondMetrics_(secondFont_),
      spacing_(spacing) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  measure();
}

void BaselinePair::setTexts(const QString& first, const QColor& firstColor, const QString& second,
                            const QColor& secondColor) {
  if (first == first_ && second == second_ && firstColor == firstColor_ && secondColor == secondColor_)
    return;
  // Both widths are compared against the old texts, so these lines must come before the
  // assignments below.
  if (first != first_) firstWidth_ = firstMetrics_.horizontalAdvance(first);
  if (second != second_) secondWidth_ = secondMetrics_.horizontalAdvance(second);
  const bool retext = first != first_ || second != second_;
  first_ = first;
  second_ = second;
  firstColor_ = firstColor;
  secondColor_ = secondColor;
  // A change of colour alone keeps the size and only repaints.
  if (retext) {
    const QSize before = size_;
    measure();
    // Equal-width digits: a new figure of as many digits needs no new layout.
    if (size_ != before) updateGeometry();
  }
  update();
}

// Only the width of the sample text is kept. It widens the size hint, not the gap between the
// texts.
void BaselinePair::setReservedFirst(const QString& widest) {
  reservedWidth_ = firstMetrics_.horizontalAdvance(widest);
  measure();
  updateGeometry();
}

void BaselinePair::setReservedSecond(const QString& widest) {
  reservedSecondWidth_ = secondMetrics_.horizontalAdvance(widest);
  measure();
  updateGeometry();
}

QSize BaselinePair::sizeHint() const { return size_; }

void BaselinePair::measure() {
  const bool pair = !second_.isEmpty();
  // With texts 20.4 and 14.5 wide, 30.2 reserved for the first and spacing 3, the width is 30.2 +
  // 3 + 14.5 = 47.7, so 48. An empty second text drops the spacing and its own reserve too.
  const double width =
      std::max(firstWidth_, reservedWidth_) + (pair ? spacing_ + std::max(secondWidth_, reservedSecondWidth_) : 0);
  // Ascent and descent are maximised separately because the texts share a baseline: ascents 20 and
  // 9 with descents 4 and 5 need 25, more than either font alone.
  const double ascent = std::max(firstMetrics_.ascent(), pair ? secondMetrics_.ascent() : 0.0);
  const double descent = std::max(firstMetrics_.descent(), pair ? secondMetrics_.descent() : 0.0);
  size_ = QSize(ceilInt(width), ceilInt(ascent + descent));
}

void BaselinePair::setRightAligned(bool right) {
  right_ = right;
  update();
}

void BaselinePair::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const bool pair = !second_.isEmpty();
  const double ascent = std::max(firstMetrics_.ascent(), pair ? secondMetrics_.ascent() : 0.0);
  // Uses the real widths, not the reserved ones: 37.9 used in a widget 48 wide starts at 10.1 when
  // right-aligned.
  const double used = firstWidth_ + (pair ? spacing_ + secondWidth_ : 0);
  double x = right_ ? width() - used : 0;
  painter.setFont(firstFont_);
  painter.setPen(firstColor_);
  painter.drawText(QPointF(x, ascent), first_);
  if (!pair) return;
  x += firstWidth_ + spacing_;
  painter.setFont(secondFont_);
  painter.setPen(secondColor_);
  painter.drawText(QPointF(x, ascent), second_);
}

OverlayTile::OverlayTile(QWidget* parent)
    : QWidget(parent),
      labelFont_(pixelFont(M::tileLabelPx, Weight::semibold)),
      valueFont_(pixelFont(M::tileValuePx, Weight::bold)),
      unitFont_(pixelFont(M::tileUnitPx)),
      labelMetrics_(labelFont_),
      valueMetrics_(valueFont_),
      unitMetrics_(unitFont_) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  measure(tile_);  // empty texts, each 0 wide
}

void OverlayTile::setTile(const present::overlay::TileLook& tile) {
  if (tile == tile_) return;
  const bool retext = tile.value != tile_.value || tile.unit != tile_.unit || tile.label != tile_.label;
  // The old tile is copied because measure() has to compare against it after tile_ is overwritten.
  const present::overlay::TileLook before = tile_;
  tile_ = tile;
  if (retext) {
    const QSize sizeBefore = size_;
    measure(before);
    // Equal-width digits: a new figure of as many digits needs no new layout.
    if (size_ != sizeBefore) updateGeometry();
  }
  update();
}

void OverlayTile::measure(const present::overlay::TileLook& before) {
  if (tile_.label != before.label) labelWidth_ = labelMetrics_.horizontalAdvance(toQString(tile_.label));
  if (tile_.value != before.value) figureWidth_ = valueMetrics_.horizontalAdvance(QString::fromStdString(tile_.value));
  if (tile_.unit != before.unit) unitWidth_ = unitMetrics_.horizontalAdvance(toQString(tile_.unit));
  // The label and the figure line compete for the width: a label of 24 against 22.3 + 1 + 12.1 =
  // 35.4 gives 36. The unit font adds nothing to the height below, so it has to fit within the
  // value font's ascent and descent.
  const double width = std::max(labelWidth_, figureWidth_ + 1 + unitWidth_);
  size_ = QSize(ceilInt(width), ceilInt(labelMetrics_.height() + 1 + valueMetrics_.ascent() + valueMetrics_.descent()));
}

QSize OverlayTile::sizeHint() const { return size_; }

void OverlayTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(labelFont_);
  painter.setPen(color(present::Token::textLabel));
  painter.drawText(QPointF(0, labelMetrics_.ascent()), toQString(tile_.label));
  // Must match the height in measure(): a label line of 12, the gap of 1 and an ascent of 15 put
  // the baseline at 28, with the value's descent below it.
  const double baseline = labelMetrics_.height() + 1 + valueMetrics_.ascent();
  painter.setFont(valueFont_);
  painter.setPen(color(tile_.color));
  painter.drawText(QPointF(0, baseline), QString::fromStdString(tile_.value));
  painter.setFont(unitFont_);
  painter.setPen(color(present::Token::textFaint));
  painter.drawText(QPointF(figureWidth_ + 1, baseline), toQString(tile_.unit));
}

OverlayTileRow::OverlayTileRow(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    // A stretch goes before each tile except the first, so spare width is shared between the tiles
    // and none is left at the ends.
    if (i > 0) row->addStretch(1);
    tiles_[i] = new OverlayTile(this);
    row->addWidget(tiles_[i], 0, Qt::AlignTop);
  }
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void OverlayTileRow::setTiles(const present::overlay::TileRow& tiles) {
  // The index into tiles_ is unchecked, so a TileRow may hold at most three tiles.
  for (std::size_t i = 0; i < tiles.size(); ++i) tiles_[i]->setTile(tiles[i]);
}

InsetDivider::InsetDivider(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // 3 above, 1 for the line and 3 below; the y offset in paintEvent() depends on this.
  setFixedHeight(7);
}

void InsetDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF line(10, 3, width() - 20, 1);
  QLinearGradient gradient(line.topLeft(), line.topRight());
  const QColor edge = Qt::transparent;
  const QColor middle = color(present::Token::fill14);
  gradient.setColorAt(0, edge);
  // Full strength covers the middle third: in a widget 110 wide the line runs from 10 to 100 and
  // is solid from 40 to 70.
  gradient.setColorAt(1.0 / 3, middle);
  gradient.setColorAt(2.0 / 3, middle);
  gradient.setColorAt(1, edge);
  painter.fillRect(line, gradient);
}

CircleIcon::CircleIcon(int diameter, double symbolPx, QWidget* parent)
    : Dot(diameter, parent), px_(symbolPx) {
  setColor(app::gui::color(present::Token::fill10));
}

void CircleIcon::setSymbol(std::string_view name, const QColor& color) {
  if (name == name_ && color == symbolColor_) return;
  // The name is copied, so the caller's buffer need not outlive the call.
  name_ = std::string(name);
  symbolColor_ = color;
  update();
}

void CircleIcon::paintEvent(QPaintEvent* event) {
  // The circle is painted first so that the symbol lies on top. The painter below is opened only
  // after this returns, since a widget takes one active painter at a time.
  Dot::paintEvent(event);
  if (name_.empty()) return;
  QPainter painter(this);
  paintSymbol(painter, QRectF(rect()), name_, symbolColor_, px_, Weight::semibold);
}

}  // namespace app::gui
