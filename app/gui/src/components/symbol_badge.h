// A filled circle with one symbol in its middle: the status header's badge,
// the activity card's icon, the onboarding page's emblem.
#pragma once

#include <QColor>
#include <QWidget>
#include <string>
#include <string_view>

#include "theme/font.h"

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
};

}  // namespace app::gui
