/*
 * Checks the key rules with literal masks, a small modifier map and scripted event times, so no X
 * server is needed. The repeat cases are tables of steps, each replayed on a filter of its own.
 */
#include "platform/hotkeys/x11_key_rules.h"

#include <gtest/gtest.h>

namespace app::platform {
namespace {

constexpr uint16_t kAltShift = kMod1Mask | kShiftMask;
constexpr uint16_t kMod2 = 1 << 4;  // where NumLock usually sits

TEST(X11KeyRules, FourLockVariants) {
  // The order counts here: plain, CapsLock, NumLock, then both.
  EXPECT_EQ(lockVariants(kAltShift, kMod2),
            (std::vector<uint16_t>{kAltShift, kAltShift | kLockMask, kAltShift | kMod2,
                                   kAltShift | kLockMask | kMod2}));
  // No NumLock modifier on this keyboard: the two NumLock variants fall away.
  EXPECT_EQ(lockVariants(kAltShift, 0), (std::vector<uint16_t>{kAltShift, kAltShift | kLockMask}));
}

TEST(X11KeyRules, StateMatching) {
  // Both bits lie above the low eight modifier bits, so kModifierBits masks them away before the
  // comparison.
  constexpr uint16_t kButton1 = 1 << 8, kGroup2 = 1 << 13;
  struct Case {
    uint16_t state;
    bool match;
  } cases[] = {
      {kAltShift, true},
      {kAltShift | kLockMask, true},
      {kAltShift | kMod2, true},
      {kAltShift | kLockMask | kMod2, true},
      {kAltShift | kButton1 | kGroup2, true},  // a held button, another layout group
      {kMod1Mask, false},
      {kShiftMask, false},
      {kAltShift | kControlMask, false},
      {kAltShift | (1 << 6), false},  // Super held too
  };
  for (const auto& c : cases) EXPECT_EQ(matchesCombination(c.state, kAltShift, kMod2), c.match) << c.state;
  // Where NumLock is Mod2 but unknown to us, Mod2 counts as a real modifier.
  EXPECT_FALSE(matchesCombination(kAltShift | kMod2, kAltShift, 0));
}

TEST(X11KeyRules, ModifierMaskFromTheMap) {
  // Two keycodes per modifier: Shift, Lock, Control, Mod1 ... Mod5.
  const uint8_t map[] = {50, 62, 66, 0, 37, 105, 64, 108, 77, 0, 0, 0, 133, 134, 92, 0};
  // Keycode 77 is at index 8; with two slots per row that is row 4, and 1 << 4 is kMod2.
  EXPECT_EQ(modifierMaskOf(map, 2, std::vector<uint8_t>{77}), kMod2);       // NumLock
  // Keycode 204 is not in the map, so the match comes from 108 at index 7, row 3, which gives 1 <<
  // 3.
  EXPECT_EQ(modifierMaskOf(map, 2, std::vector<uint8_t>{204, 108}), kMod1Mask);  // Alt_R
  EXPECT_EQ(modifierMaskOf(map, 2, std::vector<uint8_t>{200}), 0);
  EXPECT_EQ(modifierMaskOf(map, 2, std::vector<uint8_t>{0}), 0);  // empty slots never match
  // Zero keycodes per modifier returns at once, before the empty map is indexed.
  EXPECT_EQ(modifierMaskOf({}, 0, std::vector<uint8_t>{77}), 0);
}

TEST(X11KeyRules, HeldKeyActsOnce) {
  struct Step {
    bool press;
    uint32_t time;
    bool acts;  // for presses
  };
  // In the lost-release case the gap is 8000 ms, over the 2000 ms limit, so the second press acts
  // although the key still counts as down. In the wrapping case 0x10 minus 0xfffffff0 is 32 ms in
  // unsigned arithmetic, so that press is a repeat; the one at 0x400 follows a release at 0x20
  // with a different time and acts.
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"detectable auto-repeat: presses, then one release",
       {{true, 1000, true}, {true, 1500, false}, {true, 1533, false}, {true, 1566, false},
        {false, 1600, false}, {true, 2400, true}}},
      {"classic auto-repeat: release and press share a time",
       {{true, 1000, true}, {false, 1500, false}, {true, 1500, false}, {false, 1533, false},
        {true, 1533, false}, {false, 1590, false}, {true, 1800, true}}},
      {"quick separate presses each act",
       {{true, 1000, true}, {false, 1040, false}, {true, 1100, true}, {false, 1140, false}}},
      {"a lost release does not silence the key",
       {{true, 1000, true}, {true, 9000, true}}},
      {"server time wrapping around",
       {{true, 0xfffffff0u, true}, {true, 0x10u, false}, {false, 0x20u, false}, {true, 0x400u, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh filter for each case, since all of them use keycode 46 and a key left down would
    // affect the next one.
    RepeatFilter f;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const auto& s = c.steps[i];
      if (s.press)
        EXPECT_EQ(f.press(46, s.time), s.acts) << "step " << i;
      else
        f.release(46, s.time);
    }
  }
  // Keys are independent.
  RepeatFilter f;
  EXPECT_TRUE(f.press(46, 100));
  EXPECT_TRUE(f.press(58, 120));
  // Key 46 is still down, 50 ms after its last event, and the press of 58 in between did not
  // change that.
  EXPECT_FALSE(f.press(46, 150));
}

}  // namespace
}  // namespace app::platform
