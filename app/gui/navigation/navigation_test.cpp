/*
 * Checks the route stack's signals, the header's back button, and the row's click and hover look.
 * The widget tests render into an image first, then read geometry or pixels from the result.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "gui/navigation/nav_row.h"
#include "gui/navigation/panel_header.h"
#include "gui/navigation/route_stack.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui {
namespace {

using present::Token;
using present::popover::Route;

TEST(RouteStack, OnlyPopRemovesAndEveryChangeIsSignalled) {
  RouteStack stack;
  QSignalSpy changed(&stack, &RouteStack::changed);
  stack.push(Route::settingsList());
  stack.push(Route::settingsSection(present::settings::Section::logs));
  EXPECT_EQ(stack.top(), Route::settingsSection(present::settings::Section::logs));
  stack.pop();
  EXPECT_EQ(stack.top(), Route::settingsList());
  stack.pop();
  stack.pop();  // nothing left: no signal
  EXPECT_TRUE(stack.empty());
  // Two pushes and two pops that removed a route make four; the third pop adds none.
  EXPECT_EQ(changed.count(), 4);
}

TEST(PanelHeaderWidget, BackButtonSignalsAndTheTitleIsPlainText) {
  PanelHeader header;
  header.setTitle(QStringLiteral("<b>Logs</b>"));
  QImage image = testing::render(header, QSize(324, header.sizeHint().height()));
  EXPECT_EQ(header.title(), QStringLiteral("<b>Logs</b>"));
  // Insets 14/12 around a 28-point button.
  EXPECT_EQ(header.backButton()->geometry(), QRect(14, 12, 28, 28));
  // Pixels close to the symbol's colour inside the button tell that the chevron was drawn.
  EXPECT_GT(testing::countNear(image, header.backButton()->geometry(), color(Token::textSecondary), 40), 3);
  QSignalSpy back(&header, &PanelHeader::backClicked);
  QTest::mouseClick(header.backButton(), Qt::LeftButton);
  EXPECT_EQ(back.count(), 1);
}

TEST(NavRowWidget, ClickSignalsAndHoverLightsTheRow) {
  NavRow row("clock", QStringLiteral("History"));
  // Taken before the hover attribute is set, as the unlit picture to compare with; both renders
  // use the same size so that the probe hits the same spot.
  QImage plain = testing::render(row, QSize(310, row.sizeHint().height()));
  QSignalSpy clicked(&row, &NavRow::clicked);
  QTest::mouseClick(&row, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  // What Qt marks on the widget the pointer enters.
  row.setAttribute(Qt::WA_UnderMouse);
  // Without hover the second picture would prove nothing, so the test stops here.
  ASSERT_TRUE(row.hovered());
  QImage lit = testing::render(row, QSize(310, row.sizeHint().height()));
  // A pixel of the background between the title and the chevron.
  QPoint probe(200, row.height() / 2);
  EXPECT_NE(plain.pixelColor(probe), lit.pixelColor(probe));
}

}  // namespace
}  // namespace app::gui
