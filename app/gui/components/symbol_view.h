// One symbol from the table, drawn in a square of its extent: the chips'
// and rows' icons.
#pragma once

#include <QColor>
#include <QWidget>
#include <string>
#include <string_view>

#include "gui/theme/font.h"

namespace app::gui {

class SymbolView : public QWidget {
  Q_OBJECT
 public:
  explicit SymbolView(double px, Weight weight = Weight::regular, QWidget* parent = nullptr);

  void setSymbol(std::string_view name);
  const std::string& symbolName() const { return name_; }
  void setColor(const QColor& color);
  QColor color() const { return color_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string name_;
  QColor color_ = Qt::white;
  double px_;
  Weight weight_;
};

}  // namespace app::gui
