// The popover's window around its content: the height follows the content
// as sections come and go, the anchored edge stays put, and the route
// stack survives closing and reopening.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "gui/navigation/panel_header.h"
#include "gui/popover/footer_actions.h"
#include "gui/popover/model_rig.h"
#include "gui/popover/now_panel.h"
#include "gui/popover/root_popover.h"
#include "gui/shell/popover_host.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui::popover {
namespace {

using present::popover::Route;
using testing::ModelRig;

struct Fixture {
  ModelRig rig;
  PopoverHost host{[] { return false; }};
  RootPopover* root;
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

  Fixture() {
    rig.status(testing::healthyStatus());
    rig.samples(30);
    root = new RootPopover(*rig.model, AppServices{}, {}, RootPopover::Mode::popover);
    host.setContent(root);
  }
  void openAt(const QRect& icon) {
    host.open(icon);
    gui::testing::settle(host);
  }
  // The controls chip comes (1 of 2 answers) or goes (2 of 2).
  void controlsUp(int up) {
    Status s = testing::healthyStatus();
    s.internetControlsUp = up;
    rig.status(s);
  }
};

TEST(PopoverWindow, HeightFollowsTheContentAndTheTopStaysUnderTheIcon) {
  Fixture f;
  const QRect icon(f.screen.right() - 30, f.screen.top(), 24, 24);
  f.openAt(icon);
  ASSERT_TRUE(f.host.isOpen());
  const int before = f.host.height();
  EXPECT_EQ(before, f.root->naturalHeight());
  EXPECT_EQ(f.host.width(), 324);

  f.controlsUp(1);
  ASSERT_TRUE(gui::testing::waitFor([&] { return f.host.height() > before; }));
  EXPECT_EQ(f.host.height(), f.root->naturalHeight());
  EXPECT_EQ(f.host.y(), f.screen.top() + 24 + 4);

  f.controlsUp(2);
  ASSERT_TRUE(gui::testing::waitFor([&] { return f.host.height() == before; }));
}

TEST(PopoverWindow, TheBackgroundCoversTheWholeWindow) {
  Fixture f;
  f.openAt(QRect(f.screen.right() - 30, f.screen.top(), 24, 24));
  f.root->path().push(Route::settingsList());  // a panel that leaves most of its frame empty
  gui::testing::settle(f.host);
  QImage image(f.host.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  f.host.render(&image);
  QColor bg = color(present::Token::popoverBG);
  bg.setAlpha(255);  // no compositor here: opaque
  const int w = image.width(), h = image.height();
  for (QPoint p : {QPoint(w / 2, h / 2), QPoint(w / 2, h - 20), QPoint(3, h / 2), QPoint(w / 2, 4),
                   QPoint(w - 4, h - 30)}) {
    EXPECT_TRUE(gui::testing::near(image.pixelColor(p), bg, 2)) << p.x() << "," << p.y();
  }
  // The rounded corner stays outside.
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST(PopoverWindow, AboveABottomPanelItGrowsUpwards) {
  Fixture f;
  const QRect icon(f.screen.right() - 30, f.screen.bottom() - 23, 24, 24);
  f.openAt(icon);
  const int bottom = f.host.geometry().bottom();
  EXPECT_EQ(bottom, icon.top() - 4 - 1);
  const int before = f.host.height();
  f.controlsUp(1);
  ASSERT_TRUE(gui::testing::waitFor([&] { return f.host.height() > before; }));
  EXPECT_EQ(f.host.geometry().bottom(), bottom);
}

TEST(PopoverWindow, TheRouteSurvivesClosingAndReopening) {
  Fixture f;
  const QRect icon(f.screen.right() - 30, f.screen.top(), 24, 24);
  f.openAt(icon);
  const int nowHeight = f.host.height();
  f.root->path().push(Route::settingsList());
  f.root->path().push(Route::settingsSection(present::settings::Section::logs));
  gui::testing::settle(f.host);
  EXPECT_EQ(f.host.height(), nowHeight) << "header, divider and panel as tall as the Now panel";

  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&f.host, &esc);
  ASSERT_FALSE(f.host.isOpen());
  f.host.toggle(icon);
  gui::testing::settle(f.host);
  ASSERT_TRUE(f.host.isOpen());
  ASSERT_NE(f.root->panelHeader(), nullptr);
  EXPECT_EQ(f.root->panelHeader()->title(), "Logs");
  EXPECT_EQ(f.root->path().routes().size(), 2u);
  EXPECT_EQ(f.host.height(), nowHeight);
}

// 200 % on a 1024×600 screen: 512×300 logical pixels, a 12-px tray panel at
// the top. The popover keeps within the room under the icon and scrolls;
// pushed panels fit it and scroll inside; a route window going back to
// the Now panel takes the Now panel's height within the screen.
struct SmallScreen : Fixture {
  const QRect area{0, 12, 512, 288};
  const QRect icon{488, 0, 12, 12};
  const int room = 288 - 4;  // under the icon's gap to the bottom edge

  SmallScreen() {
    host.setAvailableAreaSource([this](const QPoint&) { return area; });
  }
  QScrollBar* bar() const { return host.scrollArea()->verticalScrollBar(); }
  // Where `w` lies in the window's visible part: true when wholly in view.
  bool inView(QWidget* w) const {
    QWidget* viewport = host.scrollArea()->viewport();
    const QRect r(w->mapTo(viewport, QPoint()), w->size());
    return viewport->rect().contains(r);
  }
};

TEST(PopoverWindow, OnASmallScreenItKeepsWithinTheScreenAndScrolls) {
  SmallScreen f;
  f.openAt(f.icon);
  ASSERT_GT(f.root->naturalHeight(), f.room) << "the Now panel must not fit for this test";
  EXPECT_EQ(f.host.height(), f.room);
  EXPECT_EQ(f.host.heightLimit(), f.room);
  EXPECT_EQ(f.host.y(), 12 + 4);
  EXPECT_LE(f.host.geometry().bottom(), f.area.bottom());
  EXPECT_EQ(f.root->availableHeight(), f.room);
  ASSERT_GT(f.bar()->maximum(), 0);

  // The wheel scrolls.
  QWidget* viewport = f.host.scrollArea()->viewport();
  const QPointF at(100, 100);
  QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
  EXPECT_GT(f.bar()->value(), 0);
  // So do the keys no control takes.
  QTest::keyClick(&f.host, Qt::Key_Home);
  EXPECT_EQ(f.bar()->value(), 0);
  QTest::keyClick(&f.host, Qt::Key_PageDown);
  EXPECT_GT(f.bar()->value(), 0);
  QTest::keyClick(&f.host, Qt::Key_End);
  EXPECT_EQ(f.bar()->value(), f.bar()->maximum());
  QTest::keyClick(&f.host, Qt::Key_Home);

  // Tab brings the control it reaches into view: the footer's Quit row,
  // at the very bottom.
  NowPanel* now = f.root->nowPanel();
  ASSERT_NE(now, nullptr);
  QWidget* quit = now->footer()->quitRow();
  ASSERT_FALSE(f.inView(quit));
  QWidget* focus = nullptr;
  for (int i = 0; i < 40 && focus != quit; ++i) {
    QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : &f.host;
    QTest::keyClick(from, Qt::Key_Tab);
    focus = QApplication::focusWidget();
  }
  ASSERT_EQ(focus, quit);
  EXPECT_TRUE(f.inView(quit));
}

TEST(PopoverWindow, OnASmallScreenAPushedPanelFitsAndScrollsInside) {
  SmallScreen f;
  f.openAt(f.icon);
  f.root->path().push(Route::settingsList());
  f.root->path().push(Route::settingsSection(present::settings::Section::general));
  gui::testing::settle(f.host);
  const int header = f.root->panelHeaderHeight();
  EXPECT_EQ(f.root->pushedPanelHeight(), f.room - header - 1);
  EXPECT_EQ(f.root->destinationFrame()->height(), f.room - header - 1);
  EXPECT_EQ(f.host.height(), f.room);
  EXPECT_EQ(f.bar()->maximum(), 0) << "the window itself does not scroll";
  auto* inner = f.root->destination()->findChild<QScrollArea*>();
  ASSERT_NE(inner, nullptr);
  EXPECT_GT(inner->verticalScrollBar()->maximum(), 0) << "the section scrolls inside";
  // Page keys reach the section's own scrolling.
  QTest::keyClick(&f.host, Qt::Key_End);
  EXPECT_EQ(inner->verticalScrollBar()->value(), inner->verticalScrollBar()->maximum());
}

TEST(PopoverWindow, ARouteWindowBackOnTheNowPanelFitsItsNewContent) {
  ModelRig rig;
  rig.status(testing::healthyStatus());
  rig.samples(30);
  PopoverHost host([] { return false; });
  QRect area(0, 0, 1280, 1600);
  host.setAvailableAreaSource([&](const QPoint&) { return area; });
  // Opened on a route: the Now panel was never measured (a 440-px panel).
  auto* root = new RootPopover(*rig.model, AppServices{}, {}, RootPopover::Mode::window,
                               {Route::settingsList()});
  host.setContent(root);
  host.openAsWindow();
  gui::testing::settle(host);
  const int withSettings = host.height();
  EXPECT_EQ(withSettings, root->naturalHeight());

  root->path().pop();
  ASSERT_NE(root->nowPanel(), nullptr);
  ASSERT_TRUE(gui::testing::waitFor([&] { return host.height() == root->naturalHeight(); }));
  EXPECT_NE(host.height(), withSettings);
  EXPECT_EQ(host.scrollArea()->verticalScrollBar()->maximum(), 0) << "all of it shows";

  // The same window on a 200 % laptop screen: within it, scrolling.
  area = QRect(0, 0, 512, 300);
  host.setAvailableAreaSource([&](const QPoint&) { return area; });
  ASSERT_TRUE(gui::testing::waitFor([&] { return host.height() == host.heightLimit(); }));
  EXPECT_LE(host.frameGeometry().height(), area.height());
  EXPECT_GT(host.scrollArea()->verticalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace app::gui::popover
