// The header over a pushed panel: a round back button and the panel's title.
#pragma once

#include <QString>
#include <QWidget>

namespace app::gui {

class ClampedText;

class PanelHeader : public QWidget {
  Q_OBJECT
 public:
  explicit PanelHeader(QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QString title() const;
  QWidget* backButton() const { return back_; }

 signals:
  void backClicked();

 private:
  QWidget* back_;
  ClampedText* title_;
};

}  // namespace app::gui
