// Three equal tiles side by side: PING, LOSS and JITTER, each a small label
// over its figure (StatTile in metricTileStyle()). To a screen reader each
// is a figure ("Ping", "23 milliseconds").
#pragma once

#include <QWidget>
#include <array>

#include "core/appmodel/types.h"
#include "core/present/shell/metric_tiles.h"

namespace app::gui {

class StatTile;

class MetricTiles : public QWidget {
  Q_OBJECT
 public:
  explicit MetricTiles(QWidget* parent = nullptr);

  // `state` is accepted as callers hold it; what the tiles show does not
  // depend on it.
  void setMetrics(const Metrics& metrics, ConnectionState state = ConnectionState::healthy);
  // The status's figures while they are measured, else placeholders.
  void setStatus(const Status& status);
  StatTile* tile(int index) const { return tiles_.at(index); }

 private:
  void showTiles(const std::array<present::shell::MetricTile, 3>& tiles);

  std::array<StatTile*, 3> tiles_;
};

}  // namespace app::gui
