// A rounded rectangle filled with a palette paint, around its own layout:
// the panels' tinted boxes, the overlay's chip, strip and status block.
#pragma once

#include <QWidget>

#include "core/present/tokens.h"

namespace app::gui {

class TintedBox : public QWidget {
  Q_OBJECT
 public:
  TintedBox(present::Paint fill, double radius, QWidget* parent = nullptr);
  void setFill(present::Paint fill);
  present::Paint fill() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  present::Paint fill_;
  double radius_;
};

}  // namespace app::gui
