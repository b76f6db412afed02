// First-run onboarding inside the popover: three pages (what the
// application does, notifications, the overlay), one button each, and
// three page dots. The notices page's button introduces the application to
// the desktop's notification server once and moves on at once, whatever it
// answers; the last page's "Got it" emits finished(). The page starts at 0 each
// time the view is made, and its button holds the keyboard focus, so Return
// goes on at once.
#pragma once

#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "gui/components/plain_button.h"

namespace app::gui {

class ClampedText;
class SymbolBadge;

namespace popover {

// The accent bar with a centred white title.
class FilledButton : public PlainButton {
  Q_OBJECT
 public:
  explicit FilledButton(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class OnboardingView : public QWidget {
  Q_OBJECT
 public:
  // `requestPermission` is what the notices page's button asks for; it must
  // return at once.
  explicit OnboardingView(std::function<void()> requestPermission, QWidget* parent = nullptr);

  int card() const { return card_; }
  SymbolBadge* badge() const { return badge_; }
  ClampedText* title() const { return title_; }
  ClampedText* text() const { return text_; }
  FilledButton* button() const { return button_; }
  QWidget* dots() const;
  // Whether the page change is still fading in.
  bool isAnimating() const { return fade_.state() == QAbstractAnimation::Running; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 signals:
  // A page (0, 1 or 2) is shown.
  void pageShown(int card);
  void finished();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  class Dots;
  class Fade;

  void press();
  void advance();
  void showCard();

  std::function<void()> requestPermission_;
  int card_ = 0;
  QWidget* body_;
  SymbolBadge* badge_;
  ClampedText* title_;
  ClampedText* text_;
  FilledButton* button_;
  Dots* dots_;
  Fade* fadeOverlay_;
  QVariantAnimation fade_;
};

}  // namespace popover
}  // namespace app::gui
