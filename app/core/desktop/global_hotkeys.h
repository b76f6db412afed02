// System-wide keyboard shortcuts: a combination that reaches the
// application whichever window has the keyboard. The Linux version grabs
// the keys on the X11 root window (app/platform/hotkeys); tests use a fake.
#pragma once

#include <functional>

namespace app::desktop {

// The application's two combinations and their identifiers.
enum class Hotkey {
  toggleOverlay = 1,  // Alt+Shift+L
  markLag = 2,        // Alt+Shift+M
};

class GlobalHotkeys {
 public:
  virtual ~GlobalHotkeys() = default;

  // Starts delivering presses of `key`; a second grab of the same key does
  // nothing. Whether the desktop granted it is not reported: a combination
  // another application holds simply never fires.
  virtual void grab(Hotkey key) = 0;
  // Stops delivering presses of `key`; nothing when it is not grabbed.
  virtual void release(Hotkey key) = 0;

  // Called on the main thread, after the key event has been handled, once
  // per press: holding a combination down acts once.
  virtual void setPressedHandler(std::function<void(Hotkey)> handler) = 0;
};

}  // namespace app::desktop
