// A row that opens another panel: symbol, title, and a chevron; lit while the
// pointer is over it or it has the focus. A button: a click, Space or
// Return opens its panel, and a screen reader reads it as one by its title.
#pragma once

#include <QString>
#include <string>

#include "gui/components/plain_button.h"

namespace app::gui {

class NavRow : public PlainButton {
  Q_OBJECT
 public:
  NavRow(std::string symbol, const QString& title, QWidget* parent = nullptr);

  QString title() const { return title_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  QString title_;
};

}  // namespace app::gui
