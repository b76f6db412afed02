// A filled circle with one symbol in its middle: the status header's badge,
// the activity card's icon, the onboarding page's emblem. Drawn once into
// a pixmap and copied from there: the status badge is repainted at the
// breathing glow's pace, and a copy is far cheaper than an antialiased
// circle.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>
#include <string>
#include <string_view>

#include "gui/theme/font.h"

namespace app::gui {

class SymbolBadge : public QWidget {
  Q_OBJECT
 public:
  // `diameter` across; the symbol at `px` in `weight`.
  SymbolBadge(int diameter, double px, Weight weight, QWidget* parent = nullptr);

  void set(const QColor& fill, std::string_view symbol, const QColor& symbolColor);
  const std::string& symbolName() const { return symbol_; }
  QColor fill() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double px_;
  Weight weight_;
  QColor fill_;
  std::string symbol_;
  QColor symbolColor_;
  QPixmap drawn_;  // empty until painted, and after a change
};

}  // namespace app::gui
