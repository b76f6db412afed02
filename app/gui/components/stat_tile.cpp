/*
 * Paints a figure and its label on a rounded tile and keeps the accessible text and the tooltip in
 * step with them. A style value fixes fonts, padding, colours and which text comes first; the size
 * hints, the elision and the painting all read it. New texts and new widths both pass through
 * announce(), because whether the figure is cut short depends on the two together.
 */
#include "gui/components/stat_tile.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/present/shell/metric_tiles.h"
#include "core/present/shell/spoken.h"
#include "gui/components/accessibility.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui {

// Fields not set here keep the defaults of StatTileStyle, the figure's colour among them.
StatTileStyle metricTileStyle() {
  using G = present::shell::MetricTilesGeometry;
  StatTileStyle s;
  s.labelFirst = true;
  s.centred = false;
  s.valuePx = G::valuePx;
  s.labelPx = G::labelPx;
  s.labelLetterSpacing = 0;
  s.padH = G::padH;
  s.padV = G::padV;
  s.lineSpacing = G::lineSpacing;
  s.cornerRadius = G::cornerRadius;
  s.fill = present::Token::fill04;
  s.labelColor = present::Token::textLabel;
  return s;
}

StatTile::StatTile(StatTileStyle style, QWidget* parent) : QWidget(parent), style_(style) {
  // The row gives each tile an equal share; the figure does not widen it.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  announce();
}

// No updateGeometry() is needed: the size hints depend on the style alone, not on the texts.
void StatTile::setTile(const QString& value, const QString& label) {
  if (value == value_ && label == label_) return;
  value_ = value;
  label_ = label;
  announce();
  update();
}

void StatTile::setValueColor(present::Token color) {
  if (color == style_.valueColor) return;
  style_.valueColor = color;
  update();
}

void StatTile::announce() {
  using present::shell::spokenFigure;
  using present::shell::spokenLabel;
  setAccessibleFigure(this, QString::fromStdString(spokenLabel(label_.toStdString())),
                      QString::fromStdString(spokenFigure(value_.toStdString())));
  // A figure cut short shows whole under the pointer.
  const bool elided = width() > 0 && QFontMetricsF(valueFont()).horizontalAdvance(value_) > room();
  // An empty string clears the tooltip left from a longer figure or a narrower tile.
  setToolTip(elided ? value_ : QString());
}

void StatTile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  announce();
}

QFont StatTile::valueFont() const { return pixelFont(style_.valuePx, Weight::bold); }

QFont StatTile::labelFont() const {
  QFont f = pixelFont(style_.labelPx, Weight::bold);
  if (style_.labelLetterSpacing != 0) {
    f.setLetterSpacing(QFont::AbsoluteSpacing, style_.labelLetterSpacing);
  }
  return f;
}

QSize StatTile::sizeHint() const {
  const QSize least = minimumSizeHint();
  // A fixed sample stands in for the figure, so the hint does not jump as the value changes.
  const double figure = QFontMetricsF(valueFont()).horizontalAdvance(QStringLiteral("000ms"));
  return QSize(static_cast<int>(std::ceil(figure)) + least.width(), least.height());
}

QSize StatTile::minimumSizeHint() const {
  const QFontMetricsF value(valueFont());
  const QFontMetricsF label(labelFont());
  const int height = static_cast<int>(std::ceil(value.height() + style_.lineSpacing +
                                                label.height())) +
                     2 * style_.padV;
  // The floor of 16 matters for small paddings: the default padH of 4 would give only 8. The
  // height counts both lines even when a text is empty, so tiles of one style stay equally high.
  return QSize(std::max(16, 2 * style_.padH), height);
}

void StatTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color(style_.fill));
  painter.drawRoundedRect(QRectF(rect()), style_.cornerRadius, style_.cornerRadius);

  const QFont vf = valueFont();
  const QFont lf = labelFont();
  const QFontMetricsF value(vf);
  const QFontMetricsF label(lf);
  const QString shownValue = value.elidedText(value_, Qt::ElideRight, room());
  const QString shownLabel = label.elidedText(label_, Qt::ElideRight, room());
  // Letter spacing also trails the last letter; centre the letters alone.
  const double labelWidth =
      label.horizontalAdvance(shownLabel) - (shownLabel.isEmpty() ? 0 : style_.labelLetterSpacing);
  // When centred, a text 60 wide on a tile of 100 starts at 20.
  auto xFor = [&](double textWidth) {
    return style_.centred ? (width() - textWidth) / 2 : double(style_.padH);
  };

  // Both lambdas share y: each draws its baseline at y plus the ascent, then moves y past its
  // line. The order of the calls below is therefore what stacks the texts.
  double y = style_.padV;
  auto drawValue = [&] {
    painter.setFont(vf);
    painter.setPen(color(style_.valueColor));
    painter.drawText(QPointF(xFor(value.horizontalAdvance(shownValue)), y + value.ascent()),
                     shownValue);
    y += value.height() + style_.lineSpacing;
  };
  auto drawLabel = [&] {
    painter.setFont(lf);
    painter.setPen(color(style_.labelColor));
    painter.drawText(QPointF(xFor(labelWidth), y + label.ascent()), shownLabel);
    y += label.height() + style_.lineSpacing;
  };
  if (style_.labelFirst) {
    drawLabel();
    drawValue();
  } else {
    drawValue();
    drawLabel();
  }
}

}  // namespace app::gui
