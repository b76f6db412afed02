// The Now panel's footer: "Pause recording" / "Resume recording" with how
// long the service has been monitoring, and "Quit Korvanelle" (Ctrl+Q).
// Both rows light up under the pointer. The pause row follows the status in
// place.
#pragma once

#include <QWidget>

#include "gui/components/plain_button.h"

#include "core/present/popover/footer.h"
#include "core/present/tokens.h"

namespace app::qt {
class LiveStatus;
}

namespace app::gui {

class ClampedText;

namespace popover {

// A row drawn as a list entry: a title on the left, a faint text on the
// right, a rounded light under the pointer.
class FooterRow : public PlainButton {
  Q_OBJECT
 public:
  explicit FooterRow(present::Token titleColor, QWidget* parent = nullptr);

  void setTexts(const QString& title, const QString& right);
  ClampedText* titleText() const { return title_; }
  ClampedText* rightText() const { return right_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ClampedText* title_;
  ClampedText* right_;
};

class FooterActions : public QWidget {
  Q_OBJECT
 public:
  explicit FooterActions(qt::LiveStatus& live, QWidget* parent = nullptr);

  FooterRow* pauseRow() const { return pause_; }
  FooterRow* quitRow() const { return quit_; }
  const present::popover::FooterLook& look() const { return look_; }
  void refresh();

 signals:
  // "Quit Korvanelle" (Ctrl+Q is the popover's, for every panel).
  void quitRequested();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void togglePause();

  qt::LiveStatus& live_;
  present::popover::FooterLook look_;
  bool applied_ = false;
  bool stale_ = false;
  FooterRow* pause_;
  FooterRow* quit_;
};

}  // namespace popover
}  // namespace app::gui
