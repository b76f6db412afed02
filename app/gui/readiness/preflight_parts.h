// The painted pieces of the readiness panel: the round badge, the progress
// line, a rounded box filled with a tint that holds a layout, and the
// full-width button. Colours come in as palette paints, so the panel can
// follow the check's accent.
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <string>
#include <string_view>

#include "core/present/tokens.h"
#include "gui/components/tinted_box.h"

namespace app::gui {

// A 68-point circle of the accent at 10 % with the phase's symbol on it.
class ReadinessBadge : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDiameter = 68;
  static constexpr double kSymbolPx = 34;

  explicit ReadinessBadge(QWidget* parent = nullptr);
  void setBadge(std::string_view symbol, present::Token accent);
  const std::string& symbolName() const { return symbol_; }
  present::Token accent() const { return accent_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  present::Token accent_ = present::Token::green;
};

// A thin rounded track with the done share filled in the accent.
class ProgressLine : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 6;

  explicit ProgressLine(QWidget* parent = nullptr);
  // `progress` is clamped to 0 … 1 (not finite: 0).
  void setProgress(double progress, present::Token accent);
  double progress() const { return progress_; }
  // The filled part's width at the current size.
  double fillWidth() const;

  QSize sizeHint() const override { return QSize(200, kHeight); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double progress_ = 0;
  present::Token accent_ = present::Token::green;
};

// The check's full-width button: its title on the accent at 16 %, dimmed
// while disabled; Return or Space press it when it has focus.
class CheckButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CheckButton(QWidget* parent = nullptr);
  void setAccent(present::Token accent);
  present::Token accent() const { return accent_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  present::Token accent_ = present::Token::green;
};

}  // namespace app::gui
