// Where Alt and NumLock sit in the server's modifier map.
#pragma once

#include <cstdint>

#include "platform/hotkeys/x11_key_rules.h"

struct xcb_connection_t;
struct _XCBKeySymbols;  // xcb_key_symbols_t

namespace app::platform {

struct ModifierMasks {
  uint16_t alt = kMod1Mask;  // Mod1 when no Alt key is in the map
  uint16_t numLock = 0;      // 0 when no NumLock key is in the map
};

// One round trip for the modifier map; keycodes from `symbols`.
ModifierMasks readModifierMasks(xcb_connection_t* conn, _XCBKeySymbols* symbols);

}  // namespace app::platform
