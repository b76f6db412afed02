// The overlay's window-system questions answered over Qt's own xcb
// connection: whether a compositor runs (compositorActive()); Alt is held when the pointer's
// modifier state has Alt's bit (read from the modifier map), and Alt's changes are heard from the
// XKB state notices of the core keyboard, which the server sends every client that selected them
// whichever window has the keyboard or a grab (Qt's connection has them selected: it keeps its
// keyboard state from them), so no one has to ask while nothing changes; the stacking may have
// changed when the root window's _NET_ACTIVE_WINDOW or _NET_CLIENT_LIST_STACKING changes; the
// active window is the root's _NET_ACTIVE_WINDOW, read when asked; a window goes beneath others
// with a ConfigureWindow naming the lowest of their top-level windows (children of the root) as its
// sibling; patches are pixmaps copied into the window (X11WindowPatches).
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/desktop/overlay_desktop.h"

struct xcb_connection_t;

namespace app::platform {

class X11OverlayDesktop final : public QObject,
                                public desktop::OverlayDesktop,
                                public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  // `connection` must outlive this object (Qt's own).
  explicit X11OverlayDesktop(xcb_connection_t* connection);
  ~X11OverlayDesktop() override;

  bool compositing() override;
  bool altHeld() override;
  bool watchAlt(std::function<void(bool held)> changed) override;
  void watchStacking(std::function<void()> changed) override;
  std::optional<uint64_t> activeWindow() override;
  bool stackBelow(uint64_t window, const std::vector<uint64_t>& above) override;
  std::unique_ptr<desktop::WindowPatches> windowPatches(uint64_t window) override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void readAltMask();
  // The child of the root that holds `window` (itself when unmanaged, else
  // the window manager's frame); 0 when the window is gone.
  uint32_t topLevelOf(uint32_t window, uint32_t* root);

  xcb_connection_t* conn_;
  std::vector<uint32_t> roots_;
  uint32_t activeWindowAtom_ = 0;
  uint32_t stackingAtom_ = 0;
  uint16_t altMask_ = 0;
  bool rootsWatched_ = false;
  bool notifyPending_ = false;
  std::function<void()> changed_;
  // The first event code of the XKEYBOARD extension; 0 until asked, -1
  // when the server has none.
  int xkbEventBase_ = 0;
  bool altDown_ = false;  // as last told
  std::function<void(bool)> altChanged_;
};

// The running desktop's answers: X11 where Qt runs on xcb; elsewhere a
// stand-in that asks compositorActive() too (Wayland always composites),
// reads Alt only while the application has the keyboard, never reports a
// restack, knows no active window, cannot restack and keeps no patches.
std::unique_ptr<desktop::OverlayDesktop> makeOverlayDesktop();

}  // namespace app::platform
