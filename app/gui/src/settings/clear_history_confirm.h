// The confirmation before all history is deleted: a dimmed layer over the
// whole section panel with a card in its middle. "Cancel", or one click on
// the dimmed backdrop, cancels; "Clear History" confirms. It fades in and
// out over 0.15 s (ease-out); it holds no state of its own.
#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QPushButton;

namespace app::gui::settings {

class ClearHistoryConfirm : public QWidget {
  Q_OBJECT
 public:
  explicit ClearHistoryConfirm(QWidget* parent);

  // Fades in over the parent's whole area, or out (then hides).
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
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeCard();
  void setOpacity(double opacity);

  QWidget* card_;
  QPushButton* cancel_;
  QPushButton* confirm_;
  QVariantAnimation fade_;
  double opacity_ = 0;
  bool shown_ = false;
};

}  // namespace app::gui::settings
