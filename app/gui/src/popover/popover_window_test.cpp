// The popover's window around its content: the height follows the content
// as sections come and go, the anchored edge stays put, and the route
// stack survives closing and reopening.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>

#include "components/testing/render.h"
#include "navigation/panel_header.h"
#include "popover/model_rig.h"
#include "popover/now_panel.h"
#include "popover/root_popover.h"
#include "shell/popover_host.h"
#include "theme/color.h"

namespace app::gui::popover {
namespace {

using present::popover::Route;
using testing::ModelRig;

// A popover window over a hand-fed model. The host is declared after the rig and so is destroyed
// first, while the model the root was built on still exists.
struct Fixture {
  ModelRig rig;
  PopoverHost host{[] { return false; }};
  RootPopover* root;
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

  Fixture() {
    // The status and samples come before the root is built, so its first layout already has data
    // to show.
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
  // Polls instead of checking at once, as the window may take up the new height only after events
  // have run.
  ASSERT_TRUE(gui::testing::waitFor([&] { return f.host.height() > before; }));
  EXPECT_EQ(f.host.height(), f.root->naturalHeight());
  // The icon is 24 tall and the gap is 4, so with the screen's top at 0 the window stays at y = 28
  // although it has grown.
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
  // Starts from full transparency, so a spot the window fails to paint shows up as a wrong colour
  // in the samples below.
  image.fill(Qt::transparent);
  f.host.render(&image);
  QColor bg = color(present::Token::popoverBG);
  bg.setAlpha(255);  // no compositor here: opaque
  const int w = image.width(), h = image.height();
  // Samples the middle, a spot near the bottom, and points 3 or 4 pixels in from the left, top and
  // right edges, each within a tolerance of 2.
  for (QPoint p : {QPoint(w / 2, h / 2), QPoint(w / 2, h - 20), QPoint(3, h / 2), QPoint(w / 2, 4),
                   QPoint(w - 4, h - 30)}) {
    EXPECT_TRUE(gui::testing::near(image.pixelColor(p), bg, 2)) << p.x() << "," << p.y();
  }
  // The rounded corner stays outside.
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST(PopoverWindow, AboveABottomPanelItGrowsUpwards) {
  Fixture f;
  // The icon's 24 rows end exactly on the last available row of the screen, like a tray icon in a
  // bottom panel.
  const QRect icon(f.screen.right() - 30, f.screen.bottom() - 23, 24, 24);
  f.openAt(icon);
  const int bottom = f.host.geometry().bottom();
  // QRect::bottom() is the last row inside the rectangle, hence the extra 1. With the icon's top
  // at 776 the window ends at 771, which leaves rows 772 to 775 as the gap of 4.
  EXPECT_EQ(bottom, icon.top() - 4 - 1);
  const int before = f.host.height();
  f.controlsUp(1);
  ASSERT_TRUE(gui::testing::waitFor([&] { return f.host.height() > before; }));
  // The bottom edge hasn't moved, so all the added height went upwards.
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

  // Escape is sent straight to the host and handled before sendEvent returns, so the closed state
  // can be checked at once.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&f.host, &esc);
  ASSERT_FALSE(f.host.isOpen());
  f.host.toggle(icon);
  gui::testing::settle(f.host);
  ASSERT_TRUE(f.host.isOpen());
  ASSERT_NE(f.root->panelHeader(), nullptr);
  EXPECT_EQ(f.root->panelHeader()->title(), "Logs");
  // Both pushed routes are still there, the settings list under the Logs section, so going back
  // would still work after reopening.
  EXPECT_EQ(f.root->path().routes().size(), 2u);
  EXPECT_EQ(f.host.height(), nowHeight);
}

}  // namespace
}  // namespace app::gui::popover
