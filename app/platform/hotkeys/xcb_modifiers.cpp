/*
 * Finds the modifier bits of Alt and NumLock by turning their keysyms into keycodes and looking
 * those up in the modifier map fetched from the server. Whatever cannot be found keeps its
 * default.
 */
#include "platform/hotkeys/xcb_modifiers.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <span>
#include <vector>

namespace app::platform {

namespace {

constexpr uint32_t kKeysymNumLock = 0xff7f;
constexpr uint32_t kKeysymAltL = 0xffe9;
constexpr uint32_t kKeysymAltR = 0xffea;

void appendKeycodes(xcb_key_symbols_t* symbols, uint32_t keysym, std::vector<uint8_t>& out) {
  if (!symbols) return;
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
  if (!codes) return;
  // The list ends with XCB_NO_SYMBOL and belongs to the caller, hence the free below.
  for (xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c) out.push_back(*c);
  std::free(codes);
}

}  // namespace

ModifierMasks readModifierMasks(xcb_connection_t* conn, _XCBKeySymbols* symbols) {
  ModifierMasks masks;
  auto cookie = xcb_get_modifier_mapping(conn);
  xcb_get_modifier_mapping_reply_t* reply = xcb_get_modifier_mapping_reply(conn, cookie, nullptr);
  if (!reply) return masks;
  const int perModifier = reply->keycodes_per_modifier;
  // The span points into `reply`, which must therefore stay allocated until both masks are
  // computed.
  std::span<const uint8_t> map(xcb_get_modifier_mapping_keycodes(reply),
                               std::size_t(xcb_get_modifier_mapping_keycodes_length(reply)));
  std::vector<uint8_t> numLock, alt;
  appendKeycodes(symbols, kKeysymNumLock, numLock);
  appendKeycodes(symbols, kKeysymAltL, alt);
  appendKeycodes(symbols, kKeysymAltR, alt);
  masks.numLock = modifierMaskOf(map, perModifier, numLock);
  // A zero result would wipe out the Mod1 default, so it is not stored; for NumLock zero is itself
  // the default.
  if (uint16_t a = modifierMaskOf(map, perModifier, alt)) masks.alt = a;
  std::free(reply);
  return masks;
}

}  // namespace app::platform
