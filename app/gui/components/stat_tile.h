// A figure over its small label, centred on a rounded, faintly lit tile:
// the network report's INCIDENTS / DOWN / AVG PING and the readiness
// check's READY / IDLE / UNDER LOAD. Both texts are painted plain; a figure
// too wide for the tile is elided, never spilled (its tooltip holds it
// whole). To a screen reader it is a figure ("Average ping", "23
// milliseconds").
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "core/present/tokens.h"

namespace app::gui {

struct StatTileStyle {
  double valuePx = 15;
  double labelPx = 9;
  double labelLetterSpacing = 0.5;  // logical pixels between letters
  int padV = 10;                    // above the figure and below the label
  int lineSpacing = 2;              // between figure and label
  double cornerRadius = 8;
  present::Token fill = present::Token::fill06;
  present::Token valueColor = present::Token::textPrimary;
  present::Token labelColor = present::Token::textFaint;
};

class StatTile : public QWidget {
  Q_OBJECT
 public:
  explicit StatTile(StatTileStyle style = {}, QWidget* parent = nullptr);

  void setTile(const QString& value, const QString& label);
  QString value() const { return value_; }
  QString label() const { return label_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void announce();
  QFont valueFont() const;
  QFont labelFont() const;

  StatTileStyle style_;
  QString value_;
  QString label_;
};

}  // namespace app::gui
