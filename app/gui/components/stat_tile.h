// A figure and its small label on a rounded, faintly lit tile: the live
// metrics (PING / LOSS / JITTER: the label over the figure at the leading
// edge, metricTileStyle()), the network report's INCIDENTS / DOWN / AVG
// PING and the readiness check's READY / IDLE / UNDER LOAD (the figure over
// the label, centred). Both texts are painted plain; a figure too wide for
// the tile is elided, never spilled (its tooltip holds it whole). To a
// screen reader it is a figure ("Average ping", "23 milliseconds").
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "core/present/tokens.h"

namespace app::gui {

struct StatTileStyle {
  bool labelFirst = false;  // the label over the figure, else under it
  bool centred = true;      // else at the leading edge, padH in
  double valuePx = 15;
  double labelPx = 9;
  double labelLetterSpacing = 0.5;  // logical pixels between letters
  int padH = 4;                     // kept free beside the texts
  int padV = 10;                    // above the first text and below the second
  int lineSpacing = 2;              // between figure and label
  double cornerRadius = 8;
  present::Token fill = present::Token::fill06;
  present::Token valueColor = present::Token::textPrimary;
  present::Token labelColor = present::Token::textFaint;
};

// The live metrics' tiles (present::shell::MetricTilesGeometry).
StatTileStyle metricTileStyle();

class StatTile : public QWidget {
  Q_OBJECT
 public:
  explicit StatTile(StatTileStyle style = {}, QWidget* parent = nullptr);

  void setTile(const QString& value, const QString& label);
  void setValueColor(present::Token color);
  QString value() const { return value_; }
  QString label() const { return label_; }
  present::Token valueColor() const { return style_.valueColor; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void announce();
  QFont valueFont() const;
  QFont labelFont() const;
  double room() const { return std::max(0.0, width() - 2.0 * style_.padH); }

  StatTileStyle style_;
  QString value_;
  QString label_;
};

}  // namespace app::gui
