// The running applications as the X server sees them: the window manager's
// client list (ordinary windows not kept off the taskbar), each window's
// process from the X-Resource extension (right even across PID namespaces)
// or else its _NET_WM_PID, grouped by process in list order; without a
// window manager, the root's mapped children that carry a pid. The active
// window gives the frontmost process. Changes of either root property are
// announced as events.
//
// Once the root is watched, the listing is kept between calls and asked of
// the server again only after the server reported a change that can alter
// it: the root's client list or active window, a listed window's type,
// state, pid or hints, or (without a window manager) the root's children
// coming, going or restacking. A poll while nothing changed costs no round
// trip, which is what keeps a watcher polling every 0.75 s asleep. The one
// change no event reports is a mapped child of the root turning
// override-redirect without a window manager.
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
#include <unordered_map>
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

  // Asks for property changes on the root window (and on the windows a
  // listing reads). Selecting again replaces the selection; it never adds a
  // second one. Until this is called every listing asks the server.
  void watchRoot();

  // Reads what the server sent (or, with `queuedOnly`, what xcb already
  // holds) and counts the changes of the client list and the active window.
  // Other changes that alter the listing only mark it stale.
  int takeChanges(bool queuedOnly);

  // Whether the next listing would ask the server again: a change that can
  // alter it arrived since the last one (or the root is not watched).
  bool listingStale() const { return !watching_ || stale_; }

  // The applications now. `needsHints(pid)` says for which processes the
  // window's hints are given (those whose identity is not known yet).
  WindowListing list(const std::function<bool(int32_t)>& needsHints);

  // How many requests that wait for a reply this connection has sent: a
  // listing kept from before costs none.
  uint64_t roundTrips() const { return roundTrips_; }

  // Test seam: ignore the X-Resource extension, as on a server without it.
  void setUseXRes(bool use) {
    useXRes_ = use && hasXRes_;
    stale_ = true;
  }

 private:
  explicit XWindows(xcb_connection_t* c, int screen);
  xcb_atom_t atom(const char* name);
  std::vector<xcb_window_t> topLevels();
  std::vector<int32_t> pidsOf(const std::vector<xcb_window_t>& windows);
  void relist();
  void follow(const std::vector<xcb_window_t>& windows);
  void selectRoot();
  void noteEvent(const xcb_generic_event_t* ev, int& changes);
  template <typename Cookie>
  Cookie counted(Cookie c) {
    ++roundTrips_;
    return c;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  bool hasXRes_ = false;
  bool useXRes_ = false;
  struct Atoms {
    xcb_atom_t clientList, activeWindow, wmPid, windowType, typeNormal, state, skipTaskbar,
        gtkAppId, kdeDesktopFile, utf8String;
  } a_{};

  // The listing as of the last time it was asked for, without hints.
  bool watching_ = false;
  bool stale_ = true;
  bool withoutWm_ = false;  // the root's children are the applications
  WindowListing kept_;
  // The windows whose property changes this connection selected, with their
  // hints once read (until one of them changes).
  struct Followed {
    std::optional<WindowHints> hints;
  };
  std::unordered_map<xcb_window_t, Followed> followed_;
  uint64_t roundTrips_ = 0;
};

}  // namespace app::detect::sys
