// The rounded, faintly lit row both chips sit on, with the row layout
// their parts go into.
#pragma once

#include <QColor>
#include <QWidget>

class QHBoxLayout;

namespace app::gui {

class ChipFrame : public QWidget {
  Q_OBJECT
 public:
  explicit ChipFrame(QWidget* parent = nullptr);

 protected:
  QHBoxLayout* row() const { return row_; }
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout* row_;
};

}  // namespace app::gui
