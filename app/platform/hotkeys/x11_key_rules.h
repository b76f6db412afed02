// The X11 side of the global hot keys that needs no server: which modifier
// masks a grab must cover, whether a key event's state is the combination,
// where a key sits in the modifier map, and which presses are the keyboard's
// auto-repeat.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace app::platform {

// Core protocol modifier bits.
inline constexpr uint16_t kShiftMask = 1 << 0;
inline constexpr uint16_t kLockMask = 1 << 1;
inline constexpr uint16_t kControlMask = 1 << 2;
inline constexpr uint16_t kMod1Mask = 1 << 3;
inline constexpr uint16_t kModifierBits = 0xff;  // Shift, Lock, Control, Mod1..Mod5

// The modifier masks one combination is grabbed with: the combination
// alone, with CapsLock, with NumLock, and with both, so the lock keys do not
// swallow it. Without a NumLock modifier the two NumLock variants fall away.
std::vector<uint16_t> lockVariants(uint16_t combination, uint16_t numLockMask);

// Whether a key event's state is exactly `combination` once the lock keys,
// the pointer buttons and the keyboard group are set aside.
bool matchesCombination(uint16_t state, uint16_t combination, uint16_t numLockMask);

// The mask of the first modifier (Shift, Lock, Control, Mod1..Mod5) one of
// whose keys is in `keycodes`; 0 when none is. `modifierMap` is the server's
// map: 8 rows of `keycodesPerModifier` keycodes, 0 for an empty slot.
uint16_t modifierMaskOf(std::span<const uint8_t> modifierMap, int keycodesPerModifier,
                        std::span<const uint8_t> keycodes);

// Tells a real press from the keyboard's auto-repeat, in both ways the
// server reports a held key: with detectable auto-repeat a stream of
// presses and one release at the end; without, press and release pairs
// whose release carries the same time as the next press. A press that comes
// long after the key's last event acts even without its release, so a lost
// release cannot silence the key.
class RepeatFilter {
 public:
  // True when this press acts.
  bool press(uint8_t keycode, uint32_t timeMs);
  void release(uint8_t keycode, uint32_t timeMs);

  // Longer than any auto-repeat delay.
  static constexpr uint32_t kStaleAfterMs = 2000;

 private:
  struct Key {
    bool down = false;
    uint32_t lastEventMs = 0;
    bool released = false;
    uint32_t releaseMs = 0;
  };
  std::map<uint8_t, Key> keys_;
};

}  // namespace app::platform
