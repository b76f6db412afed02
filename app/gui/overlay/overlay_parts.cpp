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
int ceilInt(double v) { return static_cast<int>(std::ceil(v)); }
}  // namespace

BaselinePair::BaselinePair(QFont first, QFont second, int spacing, QWidget* parent)
    : QWidget(parent), firstFont_(std::move(first)), secondFont_(std::move(second)), spacing_(spacing) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  size_ = measure();
}

void BaselinePair::setTexts(const QString& first, const QColor& firstColor, const QString& second,
                            const QColor& secondColor) {
  if (first == first_ && second == second_ && firstColor == firstColor_ && secondColor == secondColor_)
    return;
  const bool retext = first != first_ || second != second_;
  first_ = first;
  second_ = second;
  firstColor_ = firstColor;
  secondColor_ = secondColor;
  if (retext) {
    const QSize before = size_;
    size_ = measure();
    // Equal-width digits: a new figure of as many digits needs no new layout.
    if (size_ != before) updateGeometry();
  }
  update();
}

void BaselinePair::setReservedFirst(const QString& widest) {
  reserved_ = widest;
  size_ = measure();
  updateGeometry();
}

void BaselinePair::setReservedSecond(const QString& widest) {
  reservedSecond_ = widest;
  size_ = measure();
  updateGeometry();
}

QSize BaselinePair::sizeHint() const { return size_; }

QSize BaselinePair::measure() const {
  QFontMetricsF a(firstFont_), b(secondFont_);
  double firstWidth = std::max(a.horizontalAdvance(first_), a.horizontalAdvance(reserved_));
  double secondWidth = std::max(b.horizontalAdvance(second_), b.horizontalAdvance(reservedSecond_));
  double width = firstWidth + (second_.isEmpty() ? 0 : spacing_ + secondWidth);
  double ascent = std::max(a.ascent(), second_.isEmpty() ? 0.0 : b.ascent());
  double descent = std::max(a.descent(), second_.isEmpty() ? 0.0 : b.descent());
  return QSize(ceilInt(width), ceilInt(ascent + descent));
}

void BaselinePair::setRightAligned(bool right) {
  right_ = right;
  update();
}

void BaselinePair::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFontMetricsF a(firstFont_), b(secondFont_);
  const bool pair = !second_.isEmpty();
  const double ascent = std::max(a.ascent(), pair ? b.ascent() : 0.0);
  const double used = a.horizontalAdvance(first_) + (pair ? spacing_ + b.horizontalAdvance(second_) : 0);
  double x = right_ ? width() - used : 0;
  painter.setFont(firstFont_);
  painter.setPen(firstColor_);
  painter.drawText(QPointF(x, ascent), first_);
  if (!pair) return;
  x += a.horizontalAdvance(first_) + spacing_;
  painter.setFont(secondFont_);
  painter.setPen(secondColor_);
  painter.drawText(QPointF(x, ascent), second_);
}

OverlayTile::OverlayTile(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  measure();
}

void OverlayTile::setTile(const present::overlay::TileLook& tile) {
  if (tile == tile_) return;
  const bool retext = tile.value != tile_.value || tile.unit != tile_.unit || tile.label != tile_.label;
  tile_ = tile;
  if (retext) {
    const QSize before = size_;
    measure();
    // Equal-width digits: a new figure of as many digits needs no new layout.
    if (size_ != before) updateGeometry();
  }
  update();
}

void OverlayTile::measure() {
  QFontMetricsF label(pixelFont(M::tileLabelPx, Weight::semibold));
  QFontMetricsF value(pixelFont(M::tileValuePx, Weight::bold));
  QFontMetricsF unit(pixelFont(M::tileUnitPx));
  figureWidth_ = value.horizontalAdvance(QString::fromStdString(tile_.value));
  double width = std::max(label.horizontalAdvance(toQString(tile_.label)),
                          figureWidth_ + 1 + unit.horizontalAdvance(toQString(tile_.unit)));
  size_ = QSize(ceilInt(width), ceilInt(label.height() + 1 + value.ascent() + value.descent()));
}

QSize OverlayTile::sizeHint() const { return size_; }

void OverlayTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont labelFont = pixelFont(M::tileLabelPx, Weight::semibold);
  QFont valueFont = pixelFont(M::tileValuePx, Weight::bold);
  QFont unitFont = pixelFont(M::tileUnitPx);
  QFontMetricsF label(labelFont), value(valueFont);
  painter.setFont(labelFont);
  painter.setPen(color(present::Token::textLabel));
  painter.drawText(QPointF(0, label.ascent()), toQString(tile_.label));
  const double baseline = label.height() + 1 + value.ascent();
  const QString figure = QString::fromStdString(tile_.value);
  painter.setFont(valueFont);
  painter.setPen(color(tile_.color));
  painter.drawText(QPointF(0, baseline), figure);
  painter.setFont(unitFont);
  painter.setPen(color(present::Token::textFaint));
  painter.drawText(QPointF(figureWidth_ + 1, baseline), toQString(tile_.unit));
}

OverlayTileRow::OverlayTileRow(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    if (i > 0) row->addStretch(1);
    tiles_[i] = new OverlayTile(this);
    row->addWidget(tiles_[i], 0, Qt::AlignTop);
  }
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void OverlayTileRow::setTiles(const present::overlay::TileRow& tiles) {
  for (std::size_t i = 0; i < tiles.size(); ++i) tiles_[i]->setTile(tiles[i]);
}

InsetDivider::InsetDivider(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(7);
}

void InsetDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF line(10, 3, width() - 20, 1);
  QLinearGradient gradient(line.topLeft(), line.topRight());
  const QColor edge = Qt::transparent;
  const QColor middle = color(present::Token::fill14);
  gradient.setColorAt(0, edge);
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
  name_ = std::string(name);
  symbolColor_ = color;
  update();
}

void CircleIcon::paintEvent(QPaintEvent* event) {
  Dot::paintEvent(event);
  if (name_.empty()) return;
  QPainter painter(this);
  paintSymbol(painter, QRectF(rect()), name_, symbolColor_, px_, Weight::semibold);
}

}  // namespace app::gui
