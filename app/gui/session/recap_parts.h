// Parts of the session recap: the score ring as a widget, the three figure
// tiles, and the tinted box holding WHAT HAPPENED, WHY and WHAT TO DO.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>
#include <array>

#include "core/appmodel/types.h"
#include "core/present/session/recap.h"

namespace app::gui {

class ClampedText;
class StatTile;
class SymbolView;

class ScoreRingView : public QWidget {
  Q_OBJECT
 public:
  explicit ScoreRingView(int side, QWidget* parent = nullptr);
  void setSummary(const SessionSummary& summary);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void announce();
  SessionSummary summary_;
};

// Three equal tiles, 8 apart: the figure over its title, centred; each a
// figure to a screen reader ("Stable", "96.4 percent").
class RecapTiles : public QWidget {
  Q_OBJECT
 public:
  explicit RecapTiles(QWidget* parent = nullptr);
  void setTiles(const std::array<present::session::Tile, 3>& tiles);
  const std::array<present::session::Tile, 3>& tiles() const { return tiles_; }
  QRectF tileRect(int index) const;
  StatTile* tile(int index) const { return views_.at(static_cast<size_t>(index)); }

 private:
  std::array<present::session::Tile, 3> tiles_;
  std::array<StatTile*, 3> views_;
};

// The three insight rows on a box tinted with the score's colour.
class InsightBox : public QWidget {
  Q_OBJECT
 public:
  explicit InsightBox(QWidget* parent = nullptr);
  void setInsights(const std::array<present::session::Insight, 3>& insights, const QColor& tint);
  ClampedText* text(int index) const { return texts_.at(static_cast<size_t>(index)); }
  QColor tint() const { return tint_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<SymbolView*, 3> symbols_;
  std::array<ClampedText*, 3> titles_;
  std::array<ClampedText*, 3> texts_;
  QColor tint_;
};

}  // namespace app::gui
