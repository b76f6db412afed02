/*
 * Lays out three tiles in a row and fills them from either bare metrics or a whole status. Both
 * setters turn their input into three prepared tiles and hand them to showTiles, so colour and
 * text are applied in one place.
 */
#include "gui/components/metric_tiles.h"

#include <QHBoxLayout>

#include "gui/components/stat_tile.h"

namespace app::gui {

MetricTiles::MetricTiles(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(present::shell::MetricTilesGeometry::spacing);
  for (auto& tile : tiles_) {
    tile = new StatTile(metricTileStyle(), this);
    // The equal stretch factors share the width evenly between the tiles.
    row->addWidget(tile, 1);
  }
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMetrics(Metrics{});
}

void MetricTiles::setMetrics(const Metrics& metrics, ConnectionState) {
  showTiles(present::shell::metricTiles(metrics));
}

void MetricTiles::setStatus(const Status& status) {
  showTiles(present::shell::metricTiles(status));
}

void MetricTiles::showTiles(const std::array<present::shell::MetricTile, 3>& tiles) {
  // Both arrays have three entries by type, so the index fits either one.
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    tiles_[i]->setValueColor(tiles[i].color);
    tiles_[i]->setTile(QString::fromStdString(tiles[i].value),
                       QString::fromUtf8(tiles[i].label.data(), qsizetype(tiles[i].label.size())));
  }
}

}  // namespace app::gui
