/*
 * Drives the manager against a fake backend whose log shows the grabs and releases it was asked
 * for and whose presses run the installed handler.
 */
#include "platform/hotkeys/hotkey_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/fake_desktop.h"

namespace app::platform {
namespace {

using desktop::Hotkey;

using FakeHotkeys = app::testing::FakeHotkeys;

TEST(HotkeyManager, RegistersOnceAndUnregistersOnlyTheOverlayKey) {
  FakeHotkeys keys;
  HotkeyManager m(keys);
  int toggles = 0, marks = 0;
  m.onToggle = [&] { ++toggles; };
  m.onMarkLag = [&] { ++marks; };

  m.unregister();  // not registered: nothing
  m.registerMarker();
  m.registerMarker();
  m.registerToggle();
  m.registerToggle();
  // The log follows the order of the calls, marker (2) before overlay (1). The early unregister
  // and the repeated registrations left no entry.
  EXPECT_EQ(keys.log, (std::vector<std::string>{"grab 2", "grab 1"}));
  EXPECT_EQ(keys.handlersSet, 1);

  keys.press(Hotkey::toggleOverlay);
  keys.press(Hotkey::markLag);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(marks, 1);

  // Preference off and on again: the overlay key goes and comes back, the
  // marker key keeps working throughout.
  m.unregister();
  // The manager does not check its own flag on a press, so the count stays at 1 only because the
  // fake delivers nothing for a released key.
  keys.press(Hotkey::toggleOverlay);
  keys.press(Hotkey::markLag);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(marks, 2);
  EXPECT_FALSE(m.toggleRegistered());
  EXPECT_TRUE(m.markerRegistered());
  m.registerToggle();
  keys.press(Hotkey::toggleOverlay);
  EXPECT_EQ(toggles, 2);
  EXPECT_EQ(keys.log, (std::vector<std::string>{"grab 2", "grab 1", "release 1", "grab 1"}));
}

TEST(HotkeyManager, EmptyActionsAndUnknownIdentifiersDoNothing) {
  FakeHotkeys keys;
  HotkeyManager m(keys);
  m.registerMarker();
  keys.press(Hotkey::markLag);  // no action set: nothing happens
  int calls = 0;
  m.onToggle = [&] { ++calls; };
  m.onMarkLag = [&] { ++calls; };
  // Calls the handler directly with a value that is neither key, so it must fall through the
  // switch.
  keys.handler(static_cast<Hotkey>(3));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace app::platform
