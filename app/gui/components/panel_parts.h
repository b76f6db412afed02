// Small parts the pushed panels are built from: plain-text lines in a
// palette colour, letter-spaced section headings, the 1-point divider and
// the rounded action button with a symbol.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <string>
#include <string_view>

#include "core/present/tokens.h"
#include "gui/components/clamped_text.h"
#include "gui/components/plain_button.h"
#include "gui/components/to_qstring.h"
#include "gui/theme/font.h"

class QLabel;

namespace app::gui {

// A plain-text line (or paragraph, with maxLines 0) at `px` in `token`.
ClampedText* makeText(QWidget* parent, double px, Weight weight, present::Token token,
                      int maxLines = 1);

// A plain-text Qt label in `font` and the token's colour (its selection in
// the accent), for text the user may select or a style sheet reaches (the
// settings window); the painted panels use makeText.
QLabel* makeLabel(QWidget* parent, const QString& text, const QFont& font, present::Token token);

// A section heading: bold capitals, letter-spaced, faint.
ClampedText* makeHeading(QWidget* parent, const QString& text, double px = 10,
                         double letterSpacing = 0.6);

// A font with extra space between letters (in logical pixels).
QFont spacedFont(double px, Weight weight, double letterSpacing);

// The popover's colour, opaque: the background of an ordinary window that
// shows panels.
QColor windowBackground();

// One logical pixel of fill06 across its width.
class Divider : public QWidget {
  Q_OBJECT
 public:
  explicit Divider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A filled circle of a given diameter; its colour may change while shown.
class Dot : public QWidget {
  Q_OBJECT
 public:
  explicit Dot(int diameter, QWidget* parent = nullptr);
  Dot(int diameter, const QColor& color, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

// A plain button drawn as a rounded, faintly lit bar with its symbol and
// title centred; brighter under the pointer or the focus, dimmed while
// disabled; Space or Return presses it.
class ActionButton : public PlainButton {
  Q_OBJECT
 public:
  ActionButton(std::string symbol, const QString& title, double px, Weight weight,
               QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  double px_;
  Weight weight_;
};

}  // namespace app::gui
