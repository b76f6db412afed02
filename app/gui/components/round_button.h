// A round, chrome-less button carrying one symbol: the pushed panel's back
// button and the activity card's pin and mark-lag buttons.
#pragma once

#include <QColor>
#include <optional>
#include <string>

#include "gui/components/plain_button.h"
#include "gui/theme/font.h"

namespace app::gui {

class RoundButton : public PlainButton {
  Q_OBJECT
 public:
  // A circle `diameter` across filled with `fill` (`hoverFill` while the
  // pointer is over it or it has focus, when given), the symbol at `px`.
  RoundButton(std::string symbol, double px, Weight weight, const QColor& symbolColor,
              const QColor& fill, int diameter, QWidget* parent = nullptr);

  void setHoverFill(const QColor& fill);
  const std::string& symbolName() const { return symbol_; }

  QSize sizeHint() const override { return QSize(diameter_, diameter_); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  double px_;
  Weight weight_;
  QColor symbolColor_, fill_;
  std::optional<QColor> hoverFill_;
  int diameter_;
};

}  // namespace app::gui
