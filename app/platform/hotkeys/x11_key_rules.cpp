/*
 * Pure functions over modifier masks and keycodes, plus a per-key state machine that separates
 * real presses from auto-repeat. The lock bits that lockVariants adds to a combination are the
 * ones matchesCombination removes from an event's state.
 */
#include "platform/hotkeys/x11_key_rules.h"

#include <algorithm>

namespace app::platform {

std::vector<uint16_t> lockVariants(uint16_t combination, uint16_t numLockMask) {
  std::vector<uint16_t> out;
  for (uint16_t extra : {uint16_t(0), kLockMask, numLockMask, uint16_t(kLockMask | numLockMask)}) {
    uint16_t mask = combination | extra;
    // With a NumLock mask of 0 the four extras are 0, 2, 0, 2, and dropping duplicates leaves two
    // masks.
    if (std::find(out.begin(), out.end(), mask) == out.end()) out.push_back(mask);
  }
  return out;
}

bool matchesCombination(uint16_t state, uint16_t combination, uint16_t numLockMask) {
  // Alt+Shift is 9; with CapsLock the state is 11, and clearing bit 2 gives 9 again.
  uint16_t clean = state & kModifierBits & ~(kLockMask | numLockMask);
  return clean == combination;
}

uint16_t modifierMaskOf(std::span<const uint8_t> modifierMap, int keycodesPerModifier,
                        std::span<const uint8_t> keycodes) {
  if (keycodesPerModifier <= 0) return 0;
  for (std::size_t mod = 0; mod < 8; ++mod) {
    for (int i = 0; i < keycodesPerModifier; ++i) {
      std::size_t at = mod * std::size_t(keycodesPerModifier) + std::size_t(i);
      if (at >= modifierMap.size()) return 0;
      uint8_t code = modifierMap[at];
      // The zero test keeps an empty slot from matching a zero in the keycodes.
      if (code != 0 && std::find(keycodes.begin(), keycodes.end(), code) != keycodes.end())
        return uint16_t(1u << mod);
    }
  }
  return 0;
}

bool RepeatFilter::press(uint8_t keycode, uint32_t timeMs) {
  // A key not seen before starts as up and never released, so its first press acts.
  Key& k = keys_[keycode];
  // Unsigned difference: server time wraps after 49 days.
  const bool stale = uint32_t(timeMs - k.lastEventMs) > kStaleAfterMs;
  bool repeat = false;
  if (k.down && !stale) repeat = true;                         // detectable auto-repeat
  if (!k.down && k.released && k.releaseMs == timeMs) repeat = true;  // release/press pair
  k.down = true;
  k.released = false;
  // Repeats refresh the time too, so a key held for long does not turn stale while its repeats
  // keep coming.
  k.lastEventMs = timeMs;
  return !repeat;
}

void RepeatFilter::release(uint8_t keycode, uint32_t timeMs) {
  Key& k = keys_[keycode];
  k.down = false;
  k.released = true;
  k.releaseMs = timeMs;
  k.lastEventMs = timeMs;
}

}  // namespace app::platform
