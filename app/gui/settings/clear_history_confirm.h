// The confirmation before all history is deleted: a dimmed layer over the
// whole window the section panel sits in (the popover with its header, or
// a route window) with a card in its middle. "Cancel", Escape, or one click
// on the dimmed backdrop cancels; "Clear History" confirms. While shown it
// holds the keyboard: the focus starts on "Cancel", Tab goes between the
// two buttons, and on closing the focus returns where it was. It fades in
// and out over 0.15 s (ease-out); it holds no state of its own.
#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QPushButton;

namespace app::gui::settings {

class ClearHistoryConfirm : public QWidget {
  Q_OBJECT
 public:
  // `anchor`: the panel it confirms for; it lays itself over that panel's
  // window when shown.
  explicit ClearHistoryConfirm(QWidget* anchor);

  // Fades in over the window's whole area, or out (then hides).
  void present(bool shown);
  // The card's rectangle, centred in this widget.
  QRect cardRect() const;
  // 0 (gone) … 1 (shown) as drawn.
  double opacity() const { return opacity_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* confirmButton() const { return confirm_; }

 signals:
  void cancelled();
  void confirmed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void placeCard();
  void setOpacity(double opacity);
  void coverWindow();

  QPointer<QWidget> anchor_;
  QPointer<QWidget> returnFocus_;

  QWidget* card_;
  QPushButton* cancel_;
  QPushButton* confirm_;
  QVariantAnimation fade_;
  double opacity_ = 0;
  bool shown_ = false;
};

}  // namespace app::gui::settings
