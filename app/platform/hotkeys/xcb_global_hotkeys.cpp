#include "platform/hotkeys/xcb_global_hotkeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/link/system_log.h"
#include "platform/hotkeys/xcb_modifiers.h"

namespace app::platform {

using desktop::Hotkey;

namespace {

// XKB event types (xcb/xkb.h cannot be included from C++).
constexpr uint8_t kXkbNewKeyboardNotify = 0;
constexpr uint8_t kXkbMapNotify = 1;

constexpr uint32_t kKeysymL = 0x006c;
constexpr uint32_t kKeysymM = 0x006d;

const char* comboName(Hotkey key) {
  return key == Hotkey::toggleOverlay ? "Alt+Shift+L" : "Alt+Shift+M";
}

std::vector<uint8_t> keycodesFor(xcb_key_symbols_t* symbols, uint32_t keysym) {
  std::vector<uint8_t> out;
  if (!symbols) return out;
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
  if (!codes) return out;
  for (xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c) out.push_back(*c);
  std::free(codes);
  return out;
}

uint8_t queryXkbFirstEvent(xcb_connection_t* conn) {
  static const char kName[] = "XKEYBOARD";
  auto cookie = xcb_query_extension(conn, sizeof(kName) - 1, kName);
  xcb_query_extension_reply_t* reply = xcb_query_extension_reply(conn, cookie, nullptr);
  uint8_t first = (reply && reply->present) ? reply->first_event : 0;
  std::free(reply);
  return first;
}

}  // namespace

XcbGlobalHotkeys::XcbGlobalHotkeys(xcb_connection_t* connection)
    : conn_(connection),
      entries_{Entry{Hotkey::toggleOverlay, kKeysymL, false, {}}, Entry{Hotkey::markLag, kKeysymM, false, {}}} {
  symbols_ = xcb_key_symbols_alloc(conn_);
  xkbFirstEvent_ = queryXkbFirstEvent(conn_);
  readModifierMasks();
  QCoreApplication::instance()->installNativeEventFilter(this);
}

XcbGlobalHotkeys::~XcbGlobalHotkeys() {
  if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  for (auto& e : entries_) ungrabEntry(e);
  xcb_flush(conn_);
  if (symbols_) xcb_key_symbols_free(symbols_);
}

XcbGlobalHotkeys::Entry* XcbGlobalHotkeys::entry(Hotkey key) {
  for (auto& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

std::vector<uint8_t> XcbGlobalHotkeys::grabbedKeycodes(Hotkey key) const {
  for (const auto& e : entries_)
    if (e.key == key && e.wanted) return e.codes;
  return {};
}

void XcbGlobalHotkeys::setPressedHandler(std::function<void(Hotkey)> handler) {
  handler_ = std::move(handler);
}

std::vector<uint32_t> XcbGlobalHotkeys::roots() const {
  std::vector<uint32_t> out;
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_)); it.rem; xcb_screen_next(&it))
    out.push_back(it.data->root);
  return out;
}

void XcbGlobalHotkeys::readModifierMasks() {
  ModifierMasks masks = platform::readModifierMasks(conn_, symbols_);
  altMask_ = masks.alt;
  numLockMask_ = masks.numLock;
}

void XcbGlobalHotkeys::grabEntry(Entry& e) {
  e.codes = keycodesFor(symbols_, e.keysym);
  const uint16_t combination = uint16_t(altMask_ | kShiftMask);
  std::vector<xcb_void_cookie_t> cookies;
  for (uint32_t root : roots())
    for (uint8_t code : e.codes)
      for (uint16_t mods : lockVariants(combination, numLockMask_))
        cookies.push_back(xcb_grab_key_checked(conn_, 1, root, mods, code, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
  bool taken = false;
  for (auto cookie : cookies) {
    if (xcb_generic_error_t* error = xcb_request_check(conn_, cookie)) {
      taken = taken || error->error_code == XCB_ACCESS;
      std::free(error);
    }
  }
  if (taken)
    link::systemLog(std::string("[Korvanelle] global hot key ") + comboName(e.key) +
                    " is held by another application");
  if (e.codes.empty())
    link::systemLog(std::string("[Korvanelle] global hot key ") + comboName(e.key) +
                    ": no key of the keyboard map carries its letter");
}

void XcbGlobalHotkeys::ungrabEntry(Entry& e) {
  const uint16_t combination = uint16_t(altMask_ | kShiftMask);
  for (uint32_t root : roots())
    for (uint8_t code : e.codes)
      for (uint16_t mods : lockVariants(combination, numLockMask_))
        xcb_ungrab_key(conn_, code, root, mods);
  e.codes.clear();
}

void XcbGlobalHotkeys::grab(Hotkey key) {
  Entry* e = entry(key);
  if (!e || e->wanted) return;
  e->wanted = true;
  grabEntry(*e);
  xcb_flush(conn_);
}

void XcbGlobalHotkeys::release(Hotkey key) {
  Entry* e = entry(key);
  if (!e || !e->wanted) return;
  e->wanted = false;
  ungrabEntry(*e);
  xcb_flush(conn_);
}

void XcbGlobalHotkeys::scheduleRemap() {
  if (remapPending_) return;
  remapPending_ = true;
  // Outside the event filter, once per burst of mapping notices.
  QTimer::singleShot(0, this, [this] { remap(); });
}

void XcbGlobalHotkeys::remap() {
  remapPending_ = false;
  // The new map is read in full before a grab is touched, and a grab whose
  // keycodes and masks are unchanged stays in place. A switch of keyboards
  // (another device, or a synthetic one) sends these notices without moving
  // a key, and a press that comes while a grab is away goes to the focused
  // window instead: a round trip between ungrab and grab lost presses.
  _XCBKeySymbols* fresh = xcb_key_symbols_alloc(conn_);
  const ModifierMasks masks = platform::readModifierMasks(conn_, fresh);
  const bool sameMasks = masks.alt == altMask_ && masks.numLock == numLockMask_;
  std::array<bool, 2> moved{};
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.wanted) continue;
    moved[i] = !sameMasks || keycodesFor(fresh, e.keysym) != e.codes;
    // The old grab goes with the old masks and keycodes.
    if (moved[i]) ungrabEntry(e);
  }
  if (symbols_) xcb_key_symbols_free(symbols_);
  symbols_ = fresh;
  altMask_ = masks.alt;
  numLockMask_ = masks.numLock;
  // The keyboard map is cached by now: the ungrabs and the grabs leave in
  // one batch.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (moved[i]) grabEntry(entries_[i]);
  xcb_flush(conn_);
}

bool XcbGlobalHotkeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  const uint8_t type = event->response_type & 0x7f;

  if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    for (const auto& e : entries_) {
      if (!e.wanted || std::find(e.codes.begin(), e.codes.end(), key->detail) == e.codes.end())
        continue;
      if (type == XCB_KEY_RELEASE) {
        repeats_.release(key->detail, key->time);
        return false;
      }
      if (!matchesCombination(key->state, uint16_t(altMask_ | kShiftMask), numLockMask_))
        return false;
      if (repeats_.press(key->detail, key->time)) {
        const Hotkey which = e.key;
        // After the event is handled, on the main thread.
        QMetaObject::invokeMethod(
            this, [this, which] { if (handler_) handler_(which); }, Qt::QueuedConnection);
      }
      return true;
    }
    return false;
  }
  if (type == XCB_MAPPING_NOTIFY) {
    auto* notice = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
    if (notice->request == XCB_MAPPING_KEYBOARD || notice->request == XCB_MAPPING_MODIFIER)
      scheduleRemap();
    return false;
  }
  if (xkbFirstEvent_ != 0 && type == xkbFirstEvent_) {
    // Every XKB event shares the header: its second byte is the XKB type.
    const uint8_t xkbType = reinterpret_cast<const uint8_t*>(event)[1];
    if (xkbType == kXkbNewKeyboardNotify || xkbType == kXkbMapNotify) scheduleRemap();
  }
  return false;
}

namespace {

// No global grab available: registrations are accepted and never fire.
// Said once on a real display (Wayland); a display-less run stays quiet.
class NoGlobalHotkeys final : public desktop::GlobalHotkeys {
 public:
  void grab(Hotkey) override {
    if (logged_) return;
    logged_ = true;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
      link::systemLog("[Korvanelle] global hot keys need an X11 display; they are off");
  }
  void release(Hotkey) override {}
  void setPressedHandler(std::function<void(Hotkey)>) override {}

 private:
  bool logged_ = false;
};

}  // namespace

std::unique_ptr<desktop::GlobalHotkeys> makeGlobalHotkeys() {
  if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
    if (xcb_connection_t* conn = x11->connection())
      return std::make_unique<XcbGlobalHotkeys>(conn);
  return std::make_unique<NoGlobalHotkeys>();
}

}  // namespace app::platform
