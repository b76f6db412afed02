// The X11 hot keys against a private Xvfb, the key presses typed by
// xdotool (the keyboard's auto-repeat included). Skips when Xvfb or xdotool
// is missing.
#include "platform/hotkeys/xcb_global_hotkeys.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

#include "core/link/system_log.h"
#include "platform/detect/xvfb_desk.h"

namespace app::platform {
namespace {

using desktop::Hotkey;

using namespace app::platform::xtest;

char kBinaryName[] = "korvanelle_platform_hotkeys_x_test";
Desk& desk() { return xtest::desk(kBinaryName); }

// Each test gets a fresh object on Qt's connection, and its handler appends to `pressed`, so a
// test waits on counts while the event loop spins. After a skip in SetUp `keys` stays null.
class XcbHotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk().app) GTEST_SKIP() << "needs Xvfb and xdotool";
    keys = std::make_unique<XcbGlobalHotkeys>(qtConnection());
    keys->setPressedHandler([this](Hotkey k) { pressed.push_back(k); });
  }
  void TearDown() override {
    // The hot keys go first, while `pressed`, which their handler writes to, still exists. The
    // keyup then frees keys left down by a test that stopped between keydown and keyup; held
    // modifiers would spoil the next test's combinations.
    keys.reset();
    if (desk().app) xdotool({"keyup", "alt", "shift", "l", "m"});
  }
  int count(Hotkey k) const { return int(std::count(pressed.begin(), pressed.end(), k)); }

  std::unique_ptr<XcbGlobalHotkeys> keys;
  std::vector<Hotkey> pressed;
};

TEST_F(XcbHotkeysTest, EachCombinationWithAndWithoutTheLockKeys) {
  keys->grab(Hotkey::toggleOverlay);
  keys->grab(Hotkey::markLag);
  xdotool({"key", "alt+shift+l"});
  ASSERT_TRUE(spinUntil([&] { return count(Hotkey::toggleOverlay) == 1; }));
  xdotool({"key", "alt+shift+m"});
  ASSERT_TRUE(spinUntil([&] { return count(Hotkey::markLag) == 1; }));

  // The lock keys toggle, so the second Num_Lock switches NumLock off and leaves CapsLock alone;
  // the Caps_Lock after the loop restores the starting state.
  for (const char* locks : {"Num_Lock", "Caps_Lock", "Num_Lock"}) {  // num, num+caps, caps
    SCOPED_TRACE(locks);
    xdotool({"key", locks});
    const int before = count(Hotkey::toggleOverlay);
    xdotool({"key", "alt+shift+l"});
    EXPECT_TRUE(spinUntil([&] { return count(Hotkey::toggleOverlay) == before + 1; }));
  }
  xdotool({"key", "Caps_Lock"});

  // Only the combination: L alone, Shift+L and Control+Alt+Shift+L do nothing.
  xdotool({"key", "l", "shift+l", "ctrl+alt+shift+l"});
  // An absent press can only be shown by waiting. The expected 4 is the first press plus one for
  // each of the three lock states.
  spinFor(300);
  EXPECT_EQ(count(Hotkey::toggleOverlay), 4);
}

TEST_F(XcbHotkeysTest, AHeldKeyActsOnce) {
  keys->grab(Hotkey::markLag);
  // 1.2 s held: past the 660 ms repeat delay, some 13 repeats at 25 a second.
  xdotool({"keydown", "alt", "shift", "m"});
  spinFor(1200);
  xdotool({"keyup", "m", "shift", "alt"});
  ASSERT_TRUE(spinUntil([&] { return count(Hotkey::markLag) >= 1; }));
  // Gives late repeats time to arrive; without the wait the count could be checked right after the
  // first press.
  spinFor(300);
  EXPECT_EQ(count(Hotkey::markLag), 1);
  // A new press after the key was let go has to count again, which a filter that swallowed
  // everything after the first press would fail.
  xdotool({"key", "alt+shift+m"});
  EXPECT_TRUE(spinUntil([&] { return count(Hotkey::markLag) == 2; }));
}

TEST_F(XcbHotkeysTest, ReleasedKeyIsGoneTheOtherStays) {
  keys->grab(Hotkey::toggleOverlay);
  keys->grab(Hotkey::markLag);
  keys->release(Hotkey::toggleOverlay);
  keys->release(Hotkey::toggleOverlay);  // twice: nothing
  xdotool({"key", "alt+shift+l", "alt+shift+m"});
  ASSERT_TRUE(spinUntil([&] { return count(Hotkey::markLag) == 1; }));
  // L was typed before M, so its press would normally be in by now; the wait covers a late one.
  spinFor(200);
  EXPECT_EQ(count(Hotkey::toggleOverlay), 0);
  keys->grab(Hotkey::toggleOverlay);
  xdotool({"key", "alt+shift+l"});
  EXPECT_TRUE(spinUntil([&] { return count(Hotkey::toggleOverlay) == 1; }));
}

TEST_F(XcbHotkeysTest, FollowsTheKeyboardMap) {
  if (QStandardPaths::findExecutable("xmodmap").isEmpty()) GTEST_SKIP() << "needs xmodmap";
  keys->grab(Hotkey::toggleOverlay);
  auto xmodmap = [](const char* expr) {
    // A failed ASSERT leaves only this lambda: the test is marked as failed but runs on.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xmodmap"), {"-e", expr}), 0);
  };
  // L moves to the Q key and back; xdotool types the letter wherever it is.
  xmodmap("keycode 24 = l L");
  xmodmap("keycode 46 = q Q");
  spinFor(300);  // the mapping notice reaches us through Qt's event loop
  xdotool({"key", "alt+shift+l"});
  EXPECT_TRUE(spinUntil([&] { return count(Hotkey::toggleOverlay) == 1; }));
  // Until the next command puts L back on 46, both keys carry Q and no key carries L.
  xmodmap("keycode 24 = q Q");
  xmodmap("keycode 46 = l L");
  spinFor(300);
  xdotool({"key", "alt+shift+l"});
  EXPECT_TRUE(spinUntil([&] { return count(Hotkey::toggleOverlay) == 2; }));
}

TEST_F(XcbHotkeysTest, ACombinationHeldByAnotherClientIsSkipped) {
  // Another client grabs Alt+Shift+M first.
  xcb_connection_t* other = xcb_connect(desk().server->display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(other));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
  const uint8_t m = 58;
  // Only the variant without lock modifiers is taken, so one of the four grabs for Alt+Shift+M is
  // enough to meet the conflict.
  xcb_grab_key(other, 1, root, XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT, m, XCB_GRAB_MODE_ASYNC,
               XCB_GRAB_MODE_ASYNC);
  // The reply proves the server has already handled the grab sent before it. Without this round
  // trip the grab from Qt's connection could win the race.
  free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));

  std::vector<std::string> lines;
  link::setSystemLogSink([&](std::string_view l) { lines.emplace_back(l); });
  keys->grab(Hotkey::markLag);
  keys->grab(Hotkey::toggleOverlay);
  // The sink refers to the local `lines`, so it must be gone before the test returns.
  link::setSystemLogSink({});
  EXPECT_EQ(lines, std::vector<std::string>{
                       "[Korvanelle] global hot key Alt+Shift+M is held by another application"});
  // The other combination works.
  xdotool({"key", "alt+shift+l"});
  EXPECT_TRUE(spinUntil([&] { return count(Hotkey::toggleOverlay) == 1; }));
  // Closing the connection makes the server drop its grab, leaving Alt+Shift+M free for other
  // tests.
  xcb_disconnect(other);
}

}  // namespace
}  // namespace app::platform
