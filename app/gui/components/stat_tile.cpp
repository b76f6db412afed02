#include "gui/components/stat_tile.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "core/present/shell/spoken.h"
#include "gui/components/accessibility.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui {

StatTile::StatTile(StatTileStyle style, QWidget* parent) : QWidget(parent), style_(style) {
  // The row gives each tile an equal share; the figure does not widen it.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  announce();
}

void StatTile::setTile(const QString& value, const QString& label) {
  if (value == value_ && label == label_) return;
  value_ = value;
  label_ = label;
  announce();
  update();
}

void StatTile::announce() {
  using present::shell::spokenFigure;
  using present::shell::spokenLabel;
  setAccessibleFigure(this, QString::fromStdString(spokenLabel(label_.toStdString())),
                      QString::fromStdString(spokenFigure(value_.toStdString())));
  // A figure cut short shows whole under the pointer.
  const double room = std::max(0.0, width() - 8.0);
  const bool elided = width() > 0 && QFontMetricsF(valueFont()).horizontalAdvance(value_) > room;
  setToolTip(elided ? value_ : QString());
}

void StatTile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  announce();
}

QFont StatTile::valueFont() const { return pixelFont(style_.valuePx, Weight::bold); }

QFont StatTile::labelFont() const {
  QFont f = pixelFont(style_.labelPx, Weight::bold);
  f.setLetterSpacing(QFont::AbsoluteSpacing, style_.labelLetterSpacing);
  return f;
}

QSize StatTile::sizeHint() const {
  QFontMetricsF value(valueFont());
  QFontMetricsF label(labelFont());
  const int height = static_cast<int>(std::ceil(value.height() + style_.lineSpacing +
                                                label.height())) +
                     2 * style_.padV;
  const int width = static_cast<int>(std::ceil(value.horizontalAdvance(QStringLiteral("000ms")))) + 16;
  return QSize(width, height);
}

QSize StatTile::minimumSizeHint() const { return QSize(16, sizeHint().height()); }

void StatTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color(style_.fill));
  painter.drawRoundedRect(QRectF(rect()), style_.cornerRadius, style_.cornerRadius);

  const QFont vf = valueFont();
  const QFont lf = labelFont();
  QFontMetricsF value(vf);
  QFontMetricsF label(lf);
  const double room = std::max(0.0, width() - 8.0);
  const QString shownValue = value.elidedText(value_, Qt::ElideRight, room);
  const QString shownLabel = label.elidedText(label_, Qt::ElideRight, room);

  double y = style_.padV;
  painter.setFont(vf);
  painter.setPen(color(style_.valueColor));
  painter.drawText(QPointF((width() - value.horizontalAdvance(shownValue)) / 2, y + value.ascent()),
                   shownValue);
  y += value.height() + style_.lineSpacing;
  painter.setFont(lf);
  painter.setPen(color(style_.labelColor));
  // Letter spacing also trails the last letter; centre the letters alone.
  const double labelWidth =
      label.horizontalAdvance(shownLabel) - (shownLabel.isEmpty() ? 0 : style_.labelLetterSpacing);
  painter.drawText(QPointF((width() - labelWidth) / 2, y + label.ascent()), shownLabel);
}

}  // namespace app::gui
