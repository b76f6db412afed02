// Alt as the overlay hears it from X11, against a private Xvfb with the
// keys typed by xdotool. Skips when Xvfb or xdotool is missing.
#include "platform/overlay/x11_overlay_desktop.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <memory>
#include <vector>

#include "platform/detect/xvfb_desk.h"

namespace app::platform {
namespace {

using namespace app::platform::xtest;

char kBinaryName[] = "korvanelle_platform_overlay_x_test";
Desk& desk() { return xtest::desk(kBinaryName); }

// Each press and release of either Alt is heard once, other keys and
// modifiers not at all, also while another client holds a keyboard grab
// (a full-screen game does); a stopped watch hears nothing.
TEST(X11OverlayDesktop, HearsAltGoDownAndUpWhoeverHasTheKeyboard) {
  if (!desk().app) GTEST_SKIP() << "needs Xvfb and xdotool";
  X11OverlayDesktop x11(qtConnection());
  std::vector<bool> heard;
  ASSERT_TRUE(x11.watchAlt([&](bool held) { heard.push_back(held); }));

  struct Row {
    const char* grabbed;
    QStringList down, up;
  };
  const Row rows[] = {
      {"no grab", {"keydown", "alt"}, {"keyup", "alt"}},
      {"no grab", {"keydown", "Alt_R"}, {"keyup", "Alt_R"}},
      {"no grab", {"keydown", "alt", "shift", "a"}, {"keyup", "a", "shift", "alt"}},
      {"grab", {"keydown", "alt"}, {"keyup", "alt"}},
  };
  xcb_connection_t* game = nullptr;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.down.join(' ').toStdString() + ", " + r.grabbed);
    if (std::string(r.grabbed) == "grab" && !game) {
      game = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
      const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(game)).data->root;
      auto* grab = xcb_grab_keyboard_reply(
          game, xcb_grab_keyboard(game, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
          nullptr);
      ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
      std::free(grab);
    }
    heard.clear();
    xdotool(r.down);
    ASSERT_TRUE(spinUntil([&] { return !heard.empty(); }));
    EXPECT_TRUE(x11.altHeld());
    xdotool(r.up);
    ASSERT_TRUE(spinUntil([&] { return heard.size() >= 2; }));
    spinFor(150);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
  }
  if (game) xcb_disconnect(game);

  heard.clear();
  xdotool({"key", "shift+b", "ctrl+c"});
  spinFor(200);
  EXPECT_TRUE(heard.empty());
  x11.watchAlt({});
  xdotool({"key", "alt"});
  spinFor(200);
  EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace app::platform
