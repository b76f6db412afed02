// A row that opens another panel: symbol, title, and a chevron; lit while the
// pointer is over it.
#pragma once

#include <QString>
#include <QWidget>
#include <string>

namespace app::gui {

class NavRow : public QWidget {
  Q_OBJECT
 public:
  NavRow(std::string symbol, const QString& title, QWidget* parent = nullptr);

  QString title() const { return title_; }
  bool hovered() const { return hovered_; }
  QSize sizeHint() const override;

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string symbol_;
  QString title_;
  bool hovered_ = false;
};

}  // namespace app::gui
