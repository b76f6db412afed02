// Three equal tiles side by side: PING, LOSS and JITTER, each a small label
// over its figure. To a screen reader each is a figure ("Ping", "23
// milliseconds").
#pragma once

#include <QColor>
#include <QWidget>
#include <array>

#include "core/appmodel/types.h"
#include "core/present/shell/metric_tiles.h"

namespace app::gui {

class MetricTile : public QWidget {
  Q_OBJECT
 public:
  explicit MetricTile(QWidget* parent = nullptr);
  void setTile(const present::shell::MetricTile& tile);
  const present::shell::MetricTile& tile() const { return tile_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void announce();
  bool isValueElided() const;

  present::shell::MetricTile tile_;
};

class MetricTiles : public QWidget {
  Q_OBJECT
 public:
  explicit MetricTiles(QWidget* parent = nullptr);

  // `state` is accepted as callers hold it; what the tiles show does not
  // depend on it.
  void setMetrics(const Metrics& metrics, ConnectionState state = ConnectionState::healthy);
  // The status's figures while they are measured, else placeholders.
  void setStatus(const Status& status);
  MetricTile* tile(int index) const { return tiles_.at(index); }

 private:
  std::array<MetricTile*, 3> tiles_;
};

}  // namespace app::gui
