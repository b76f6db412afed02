// The widgets Qt draws itself wear the application's dark colours: the
// tray's menu, tooltips and the save dialog alike.
#include "gui/theme/palette.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>

#include "gui/theme/color.h"

namespace app::gui {
namespace {

using present::Token;

TEST(Palette, MenuTooltipAndSaveDialogShareTheDarkPalette) {
  const QString oldStyle = QApplication::style()->name();
  const QPalette oldPalette = QApplication::palette();
  applyApplicationPalette(*qApp);

  QColor panel = color(Token::popoverBG);
  panel.setAlpha(255);
  QMenu menu;
  menu.addAction(QStringLiteral("Open Korvanelle"));
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  for (const QPalette& p : {menu.palette(), dialog.palette()}) {
    EXPECT_EQ(p.color(QPalette::Window), panel);
    EXPECT_EQ(p.color(QPalette::WindowText), color(Token::textPrimary));
    EXPECT_EQ(p.color(QPalette::Highlight), color(Token::accent));
    // Text fields and lists: darker than the text by far.
    EXPECT_LT(p.color(QPalette::Base).lightness(), 80);
    EXPECT_EQ(p.color(QPalette::Text), color(Token::textPrimary));
  }
  EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), panel);
  EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), color(Token::textPrimary));
  EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));

  QApplication::setStyle(QStyleFactory::create(oldStyle));
  QApplication::setPalette(oldPalette);
  QToolTip::setPalette(oldPalette);
}

}  // namespace
}  // namespace app::gui
