// Global hot keys on X11: each combination is grabbed on the root window
// over Qt's own xcb connection, and a native event filter picks the presses
// out of Qt's event stream. The filter does not insist on the root window:
// while one of our popups holds the keyboard the press arrives there.
//
// Alt stands in for the Option key. Each combination is grabbed four times,
// with and without CapsLock and NumLock, since the server compares the lock
// modifiers too; NumLock's and Alt's masks are read from the modifier map.
// Keycodes come from the letters and are resolved again whenever the
// keyboard mapping changes. A combination another client already holds
// (BadAccess) is skipped with one log line and simply never fires.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/desktop/global_hotkeys.h"
#include "platform/hotkeys/x11_key_rules.h"

struct xcb_connection_t;
struct _XCBKeySymbols;  // xcb_key_symbols_t

namespace app::platform {

class XcbGlobalHotkeys final : public QObject,
                               public desktop::GlobalHotkeys,
                               public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  // Uses `connection`, which must outlive this object (Qt's own).
  explicit XcbGlobalHotkeys(xcb_connection_t* connection);
  ~XcbGlobalHotkeys() override;

  void grab(desktop::Hotkey key) override;
  void release(desktop::Hotkey key) override;
  void setPressedHandler(std::function<void(desktop::Hotkey)> handler) override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  // The keycodes grabbed for `key` now; empty while it is not grabbed. A
  // check that changes the keyboard map waits on this before it presses:
  // a press that comes before the grab has followed the map goes elsewhere.
  std::vector<uint8_t> grabbedKeycodes(desktop::Hotkey key) const;

 private:
  struct Entry {
    desktop::Hotkey key;
    uint32_t keysym;             // the lowercase letter
    bool wanted = false;         // grab() was called and not released
    std::vector<uint8_t> codes;  // keycodes grabbed for it
  };

  Entry* entry(desktop::Hotkey key);
  void readModifierMasks();
  void grabEntry(Entry& e);
  void ungrabEntry(Entry& e);
  void scheduleRemap();
  void remap();
  std::vector<uint32_t> roots() const;

  xcb_connection_t* conn_;
  _XCBKeySymbols* symbols_ = nullptr;
  uint8_t xkbFirstEvent_ = 0;  // 0 without the XKB extension
  uint16_t altMask_ = kMod1Mask;
  uint16_t numLockMask_ = 0;
  std::array<Entry, 2> entries_;
  RepeatFilter repeats_;
  std::function<void(desktop::Hotkey)> handler_;
  bool remapPending_ = false;
};

// The hot keys of the running desktop: the xcb version on X11; elsewhere a
// stand-in that grabs nothing (with one log line), since Wayland offers no
// global grab to an ordinary client.
// Must be destroyed before the QGuiApplication, whose connection it uses.
std::unique_ptr<desktop::GlobalHotkeys> makeGlobalHotkeys();

}  // namespace app::platform
