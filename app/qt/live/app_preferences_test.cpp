/*
 * Drives the preferences through a complete model from EngineRig and compares the strings that
 * reach its store with what the getters and signals report.
 */
#include "qt/live/app_preferences.h"

#include <gtest/gtest.h>

#include "qt/testing/engine_rig.h"

namespace app::qt {
namespace {

using Rig = testing::EngineRig;

TEST(AppPreferences, PreferenceSettersStoreOnEverySetAndSignalOnChange) {
  Rig rig;
  int hotkeyCalls = 0, hotkeySignals = 0;
  rig.model->prefs().setHotkeyEnabled = [&](bool) { ++hotkeyCalls; };
  QObject::connect(&rig.model->prefs(), &AppPreferences::overlayHotkeyEnabledChanged,
                   [&] { ++hotkeySignals; });
  // The hot key loads as true when nothing is stored, so this set changes nothing: the callback
  // still runs, the signal does not.
  rig.model->prefs().setOverlayHotkeyEnabled(true);  // unchanged
  EXPECT_EQ(hotkeyCalls, 1);
  EXPECT_EQ(hotkeySignals, 0);
  rig.model->prefs().setOverlayHotkeyEnabled(false);
  EXPECT_EQ(hotkeySignals, 1);
  EXPECT_EQ(rig.store->values["overlay.hotkeyEnabled"], "false");

  // The small value must reach the store as given, without clamping.
  rig.model->prefs().setOverlayOpacity(0.05);
  EXPECT_EQ(rig.store->values["overlay.opacity"], "0.05");
  rig.model->prefs().setShowMenuBarPing(false);
  EXPECT_EQ(rig.store->values["menuBar.metric"], "ping");  // untouched

  // Five quick moves end at (5, 10). The getter follows at once, while the store has no position
  // until the delay has passed.
  for (int i = 1; i <= 5; ++i) rig.model->prefs().updateOverlayPosition(i, 2 * i);
  EXPECT_EQ(rig.model->prefs().overlayPositionX(), 5);
  EXPECT_EQ(rig.store->values.count("overlay.positionX"), 0u);
  // Waits for the y key and then reads both, so x must have been stored by that time.
  EXPECT_TRUE(testing::spinUntil([&] { return rig.store->values.count("overlay.positionY"); }));
  EXPECT_EQ(rig.store->values["overlay.positionX"], "5");
  EXPECT_EQ(rig.store->values["overlay.positionY"], "10");
}

TEST(AppPreferences, OnboardingIsCompleteOnlyOnceStored) {
  // The temporary rig lives until the end of the full expression, so the reference from prefs()
  // stays valid for the call.
  EXPECT_FALSE(Rig().model->prefs().onboardingComplete());  // no key yet
  using Prefs = std::map<std::string, std::string>;
  EXPECT_FALSE(Rig(Prefs{{"onboardingComplete", "false"}}).model->prefs().onboardingComplete());
  EXPECT_TRUE(Rig(Prefs{{"onboardingComplete", "true"}}).model->prefs().onboardingComplete());

  Rig rig;
  EXPECT_EQ(rig.store->values.count("onboardingComplete"), 0u);  // creation writes nothing
  int changes = 0;
  QObject::connect(&rig.model->prefs(), &AppPreferences::onboardingCompleteChanged, [&] { ++changes; });
  rig.model->prefs().setOnboardingComplete(true);
  // The repeated set must not signal again, hence one change.
  rig.model->prefs().setOnboardingComplete(true);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(rig.store->values["onboardingComplete"], "true");
}

}  // namespace
}  // namespace app::qt
