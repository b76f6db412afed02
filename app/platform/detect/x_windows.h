// The running applications as the X server sees them: the window manager's
// client list (ordinary windows not kept off the taskbar), each window's
// process from the X-Resource extension (right even across PID namespaces)
// or else its _NET_WM_PID, grouped by process in list order; without a
// window manager, the root's mapped children that carry a pid. The active
// window gives the frontmost process. Changes of either root property are
// announced as events.
//
// One thread owns an instance; xcb itself is thread-safe, but the event
// accounting here is not.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/detect/identity.h"

namespace app::detect::sys {

struct AppWindow {
  int32_t pid = 0;
  xcb_window_t window = 0;  // the process's first ordinary window
  WindowHints hints;        // filled only when asked for
  bool hinted = false;      // whether the hints were asked for
};

struct WindowListing {
  std::vector<AppWindow> apps;
  std::optional<int32_t> activePid;
};

class XWindows {
 public:
  // Connects to `display` (empty: $DISPLAY); null when no server answers.
  static std::unique_ptr<XWindows> connect(const std::string& display);
  ~XWindows();
  XWindows(const XWindows&) = delete;
  XWindows& operator=(const XWindows&) = delete;

  // The connection's descriptor, for a read notifier.
  int fd() const;
  bool broken() const;

  // Asks for property changes on the root window. Selecting again replaces
  // the selection; it never adds a second one.
  void watchRoot();

  // Reads what the server sent (or, with `queuedOnly`, what xcb already
  // holds) and counts the changes of the client list and the active window.
  int takeChanges(bool queuedOnly);

  // The applications now. `needsHints(pid)` says for which processes the
  // window's hints are fetched (those whose identity is not known yet).
  WindowListing list(const std::function<bool(int32_t)>& needsHints);

  // Test seam: ignore the X-Resource extension, as on a server without it.
  void setUseXRes(bool use) { useXRes_ = use && hasXRes_; }

 private:
  explicit XWindows(xcb_connection_t* c, int screen);
  xcb_atom_t atom(const char* name);
  std::vector<xcb_window_t> topLevels();
  std::vector<int32_t> pidsOf(const std::vector<xcb_window_t>& windows);

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  bool hasXRes_ = false;
  bool useXRes_ = false;
  struct Atoms {
    xcb_atom_t clientList, activeWindow, wmPid, windowType, typeNormal, state, skipTaskbar,
        gtkAppId, kdeDesktopFile, utf8String;
  } a_{};
};

}  // namespace app::detect::sys
