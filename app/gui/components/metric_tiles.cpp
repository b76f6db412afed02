#include "gui/components/metric_tiles.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

#include "core/present/shell/spoken.h"
#include "gui/components/accessibility.h"
#include "gui/components/to_qstring.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui {

using G = present::shell::MetricTilesGeometry;

MetricTile::MetricTile(QWidget* parent) : QWidget(parent) {
  // Width comes from the row's equal shares, not from the figure.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  announce();
}

void MetricTile::setTile(const present::shell::MetricTile& tile) {
  if (tile == tile_) return;
  tile_ = tile;
  announce();
  update();
}

void MetricTile::announce() {
  // "Ping", "23 milliseconds"; the figure whole where it is elided.
  const QString value = toQString(present::shell::spokenFigure(tile_.value));
  setAccessibleFigure(this, toQString(present::shell::spokenLabel(tile_.label)), value);
  setToolTip(isValueElided() ? QString::fromStdString(tile_.value) : QString());
}

bool MetricTile::isValueElided() const {
  if (width() <= 0) return false;
  QFontMetricsF value(pixelFont(G::valuePx, Weight::bold));
  return value.horizontalAdvance(QString::fromStdString(tile_.value)) > width() - 2.0 * G::padH;
}

void MetricTile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  announce();
}

QSize MetricTile::sizeHint() const {
  QFontMetricsF label(pixelFont(G::labelPx, Weight::bold));
  QFontMetricsF value(pixelFont(G::valuePx, Weight::bold));
  int height = static_cast<int>(std::ceil(label.height() + G::lineSpacing + value.height())) +
               2 * G::padV;
  int width = static_cast<int>(std::ceil(value.horizontalAdvance(QStringLiteral("000ms")))) +
              2 * G::padH;
  return QSize(width, height);
}

QSize MetricTile::minimumSizeHint() const { return QSize(2 * G::padH, sizeHint().height()); }

void MetricTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color(present::Token::fill04));
  painter.drawRoundedRect(QRectF(rect()), G::cornerRadius, G::cornerRadius);

  QFont labelFont = pixelFont(G::labelPx, Weight::bold);
  QFont valueFont = pixelFont(G::valuePx, Weight::bold);
  QFontMetricsF label(labelFont);
  QFontMetricsF value(valueFont);
  double textWidth = width() - 2.0 * G::padH;
  double y = G::padV;
  painter.setFont(labelFont);
  painter.setPen(color(present::Token::textLabel));
  painter.drawText(QPointF(G::padH, y + label.ascent()),
                   label.elidedText(QString::fromUtf8(tile_.label.data(), tile_.label.size()),
                                    Qt::ElideRight, textWidth));
  y += label.height() + G::lineSpacing;
  painter.setFont(valueFont);
  painter.setPen(color(tile_.color));
  painter.drawText(QPointF(G::padH, y + value.ascent()),
                   value.elidedText(QString::fromStdString(tile_.value), Qt::ElideRight,
                                    textWidth));
}

MetricTiles::MetricTiles(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(G::spacing);
  for (auto& tile : tiles_) {
    tile = new MetricTile(this);
    row->addWidget(tile, 1);
  }
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMetrics(Metrics{});
}

void MetricTiles::setMetrics(const Metrics& metrics, ConnectionState) {
  auto tiles = present::shell::metricTiles(metrics);
  for (std::size_t i = 0; i < tiles.size(); ++i) tiles_[i]->setTile(tiles[i]);
}

void MetricTiles::setStatus(const Status& status) {
  auto tiles = present::shell::metricTiles(status);
  for (std::size_t i = 0; i < tiles.size(); ++i) tiles_[i]->setTile(tiles[i]);
}

}  // namespace app::gui
