// Small painted pieces of the overlay card: two texts on one baseline, the
// PING / LOSS / JITTER row, the faded divider, a rounded box to lay a row
// on, and the round icon of the server status block. All text is plain.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QWidget>
#include <array>
#include <string>

#include "core/present/overlay/overlay_look.h"
#include "core/present/tokens.h"
#include "gui/components/panel_parts.h"

class QHBoxLayout;
class QBoxLayout;

namespace app::gui {

// "42" and "ms", or "PEAK" and "87 ms": two texts in their own fonts and
// colours on one baseline, `spacing` apart.
class BaselinePair : public QWidget {
  Q_OBJECT
 public:
  BaselinePair(QFont first, QFont second, int spacing, QWidget* parent = nullptr);
  void setTexts(const QString& first, const QColor& firstColor, const QString& second,
                const QColor& secondColor);
  // Room kept for each text even when it is shorter.
  void setReservedFirst(const QString& widest);
  void setReservedSecond(const QString& widest);
  // Where the texts sit when reserved room makes the widget wider than they
  // are: at the left (default) or the right edge.
  void setRightAligned(bool right);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void measure();

  // A figure changes several times a second and each measure of a text
  // shapes it anew: every width is taken once, when its text changes.
  QFont firstFont_, secondFont_;
  QFontMetricsF firstMetrics_, secondMetrics_;
  int spacing_;
  bool right_ = false;
  QString first_, second_;
  double firstWidth_ = 0, secondWidth_ = 0, reservedWidth_ = 0, reservedSecondWidth_ = 0;
  QSize size_;  // sizeHint()
  QColor firstColor_, secondColor_;
};

// One metric: its label over its figure and unit.
class OverlayTile : public QWidget {
  Q_OBJECT
 public:
  explicit OverlayTile(QWidget* parent = nullptr);
  void setTile(const present::overlay::TileLook& tile);
  const present::overlay::TileLook& tile() const { return tile_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void measure(const present::overlay::TileLook& before);

  present::overlay::TileLook tile_;
  // Made once: each QFont made anew is looked up in the font cache again.
  QFont labelFont_, valueFont_, unitFont_;
  QFontMetricsF labelMetrics_, valueMetrics_, unitMetrics_;
  // Measured when its text changes: each text's width (the figure's is
  // where the unit starts), and the whole tile.
  double labelWidth_ = 0, figureWidth_ = 0, unitWidth_ = 0;
  QSize size_;
};

// PING, LOSS and JITTER with flexible space between: the first flush left,
// the last flush right.
class OverlayTileRow : public QWidget {
  Q_OBJECT
 public:
  explicit OverlayTileRow(QWidget* parent = nullptr);
  void setTiles(const present::overlay::TileRow& tiles);
  OverlayTile* tile(int i) const { return tiles_.at(std::size_t(i)); }

 private:
  std::array<OverlayTile*, 3> tiles_;
};

// A 1-pixel line fading in from the left and out to the right, inset 10
// left and right and 3 above and below.
class InsetDivider : public QWidget {
  Q_OBJECT
 public:
  explicit InsetDivider(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(40, 7); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A faint circle with a symbol at its centre.
class CircleIcon : public Dot {
  Q_OBJECT
 public:
  CircleIcon(int diameter, double symbolPx, QWidget* parent = nullptr);
  void setSymbol(std::string_view name, const QColor& color);
  const std::string& symbolName() const { return name_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double px_;
  std::string name_;
  QColor symbolColor_;
};

}  // namespace app::gui
