/*
 * Builds a listing of the application windows on an X screen, one entry per process, together with
 * the process of the active window. Without watchRoot each call of list asks the server for
 * everything. After it the listing is kept, and events decide what is asked again: noteEvent
 * either marks the whole listing stale or drops the hints of one window. Those events are read
 * only in takeChanges, so a watching caller has to run it before list or it gets the old listing.
 * Requests for many windows are sent together and their replies collected afterwards, which saves
 * a wait per window.
 */
#include "platform/detect/x_windows.h"

#include <xcb/res.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace app::detect::sys {
namespace {

struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

// The 32-bit values of a property. A missing reply and a property of another format both give an
// empty list, so callers test only for emptiness.
std::vector<uint32_t> words(const xcb_get_property_reply_t* r) {
  if (!r || r->format != 32) return {};
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
  return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r) / 4);
}

std::string text(const xcb_get_property_reply_t* r) {
  if (!r || r->format != 8) return {};
  const auto* v = static_cast<const char*>(xcb_get_property_value(r));
  std::string s(v, static_cast<size_t>(xcb_get_property_value_length(r)));
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// WM_CLASS holds "instance\0class\0"; the class names the application.
std::string classPart(const xcb_get_property_reply_t* r) {
  // The bytes "lab-game\0LabGame\0" arrive here without the last NUL: the separator is at 8 and
  // the class starts at 9. With no separator, or with an empty class, the result is empty.
  const std::string both = text(r);
  const size_t nul = both.find('\0');
  return nul == std::string::npos ? std::string() : both.substr(nul + 1);
}

}  // namespace

std::unique_ptr<XWindows> XWindows::connect(const std::string& display) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen);
  // A failed connect still gives an object that has to be released, hence the disconnect before
  // null is returned.
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return nullptr;
  }
  return std::unique_ptr<XWindows>(new XWindows(c, screen));
}

XWindows::XWindows(xcb_connection_t* c, int screen) : c_(c) {
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  root_ = it.data ? it.data->root : 0;

  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_res_id);
  if (ext && ext->present) {
    Reply<xcb_res_query_version_reply_t> v(
        xcb_res_query_version_reply(c_, xcb_res_query_version(c_, 1, 2), nullptr));
    // Client ids can be queried from X-Resource 1.2 on: 1.2 and 2.0 pass, 1.1 does not.
    hasXRes_ = v && (v->server_major > 1 || (v->server_major == 1 && v->server_minor >= 2));
  }
  useXRes_ = hasXRes_;

  // names, cookies and out are matched by index, so a new atom has to go at the same place in both
  // lists.
  const char* names[] = {"_NET_CLIENT_LIST",         "_NET_ACTIVE_WINDOW",
                         "_NET_WM_PID",              "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                         "_NET_WM_STATE_SKIP_TASKBAR", "_GTK_APPLICATION_ID",
                         "_KDE_NET_WM_DESKTOP_FILE", "UTF8_STRING"};
  xcb_intern_atom_cookie_t cookies[std::size(names)];
  for (size_t i = 0; i < std::size(names); ++i) {
    // The 0 lets the server create an atom that does not exist yet, so the ids still match when a
    // window manager starts later.
    cookies[i] = xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(names[i])), names[i]);
  }
  xcb_atom_t* out[] = {&a_.clientList, &a_.activeWindow, &a_.wmPid,      &a_.windowType,
                       &a_.typeNormal, &a_.state,        &a_.skipTaskbar, &a_.gtkAppId,
                       &a_.kdeDesktopFile, &a_.utf8String};
  for (size_t i = 0; i < std::size(names); ++i) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c_, cookies[i], nullptr));
    *out[i] = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }
}

XWindows::~XWindows() { xcb_disconnect(c_); }

int XWindows::fd() const { return xcb_get_file_descriptor(c_); }
bool XWindows::broken() const { return xcb_connection_has_error(c_) != 0; }

void XWindows::watchRoot() {
  watching_ = true;
  // Changes made before the selection brought no event, so the next list has to read everything
  // once.
  stale_ = true;
  selectRoot();
  // No reply is awaited here that would push the request out.
  xcb_flush(c_);
}

// The mask replaces the one set before, so property changes have to be named again each time.
void XWindows::selectRoot() {
  uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  if (watching_ && withoutWm_) mask |= XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
}

// Selected before their properties are read: a change after the read then
// always arrives as an event, one before it is in what was read.
void XWindows::follow(const std::vector<xcb_window_t>& keep) {
  const uint32_t on = XCB_EVENT_MASK_PROPERTY_CHANGE;
  const uint32_t off = XCB_EVENT_MASK_NO_EVENT;
  std::unordered_map<xcb_window_t, Followed> next;
  next.reserve(keep.size());
  for (xcb_window_t w : keep) {
    // A window named twice is taken once: its entry has already left followed_, so a second pass
    // would select it again.
    if (next.count(w)) continue;
    if (auto it = followed_.find(w); it != followed_.end()) {
      next.emplace(w, std::move(it->second));
      followed_.erase(it);
    } else {
      // A window already gone answers with an error event, read and dropped.
      xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &on);
      next.emplace(w, Followed{});
    }
  }
  // What is left in followed_ is no longer wanted; its kept hints go with it.
  for (const auto& [w, f] : followed_) xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &off);
  followed_ = std::move(next);
}

// Returns the number of root changes read, not whether the listing is out of date: a window's new
// state sets stale_ and still counts 0. With queuedOnly the socket is not read; this reaches
// events that came in along with a reply and no longer make fd readable.
int XWindows::takeChanges(bool queuedOnly) {
  int changes = 0;
  while (xcb_generic_event_t* ev =
             queuedOnly ? xcb_poll_for_queued_event(c_) : xcb_poll_for_event(c_)) {
    noteEvent(ev, changes);
    std::free(ev);
  }
  return changes;
}

void XWindows::noteEvent(const xcb_generic_event_t* ev, int& changes) {
  // The top bit marks an event sent by another client: a property change, 28, then comes as 156
  // and is masked back to 28. Errors have type 0 and end in default.
  switch (ev->response_type & 0x7F) {
    case XCB_PROPERTY_NOTIFY: {
      const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
      if (p->window == root_) {
        if (p->atom == a_.clientList || p->atom == a_.activeWindow) {
          ++changes;
          stale_ = true;
        }
        return;
      }
      const auto it = followed_.find(p->window);
      if (it == followed_.end()) return;
      if (p->atom == a_.windowType || p->atom == a_.state || p->atom == a_.wmPid) {
        stale_ = true;
      } else if (p->atom == XCB_ATOM_WM_CLASS || p->atom == a_.gtkAppId ||
                 p->atom == a_.kdeDesktopFile) {
        // These properties do not alter who is listed, so only this window's hints are asked for
        // again, and only when wanted.
        it->second.hints.reset();
      }
      return;
    }
    // Selected only without a window manager: the root's children, their
    // mapping and their stacking order make the listing then.
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
      if (withoutWm_) stale_ = true;
      return;
    default:
      return;
  }
}

std::vector<xcb_window_t> XWindows::topLevels() {
  Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
      c_, counted(xcb_get_property(c_, 0, root_, a_.clientList, XCB_ATOM_WINDOW, 0, 1u << 16)),
      nullptr));
  // A missing property has type NONE. A client list that exists but is empty still counts as a
  // window manager, so the tree is not read then.
  const bool withoutWm = !list || list->type == XCB_ATOM_NONE;
  if (watching_ && withoutWm != withoutWm_) {
    // Before the tree is read, so no child's change falls between the two.
    withoutWm_ = withoutWm;
    selectRoot();
  }
  if (!withoutWm) {
    const auto w = words(list.get());
    return std::vector<xcb_window_t>(w.begin(), w.end());
  }
  // No window manager: the root's children that are mapped and managed.
  Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(c_, counted(xcb_query_tree(c_, root_)), nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int n = xcb_query_tree_children_length(tree.get());
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  cookies.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) cookies.push_back(counted(xcb_get_window_attributes(c_, children[i])));
  std::vector<xcb_window_t> out;
  for (int i = 0; i < n; ++i) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, cookies[static_cast<size_t>(i)], nullptr));
    // A window gone since the tree was read has no reply. Override-redirect windows, such as menus
    // and popups, are not managed and stay out.
    if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect) {
      out.push_back(children[i]);
    }
  }
  return out;
}

// One pid per window, in the order of windows; 0 or below means that none is known. The X-Resource
// pid wins, and _NET_WM_PID, which clients write themselves, fills in where it is missing.
std::vector<int32_t> XWindows::pidsOf(const std::vector<xcb_window_t>& windows) {
  std::vector<xcb_res_query_client_ids_cookie_t> res;
  std::vector<xcb_get_property_cookie_t> netPid;
  for (xcb_window_t w : windows) {
    if (useXRes_) {
      xcb_res_client_id_spec_t pidOfWindow{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
      res.push_back(counted(xcb_res_query_client_ids(c_, 1, &pidOfWindow)));
    }
    netPid.push_back(counted(xcb_get_property(c_, 0, w, a_.wmPid, XCB_ATOM_CARDINAL, 0, 1)));
  }
  std::vector<int32_t> pids(windows.size(), 0);
  for (size_t i = 0; i < windows.size(); ++i) {
    if (useXRes_) {
      Reply<xcb_res_query_client_ids_reply_t> r(xcb_res_query_client_ids_reply(c_, res[i], nullptr));
      if (r) {
        for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem;
             xcb_res_client_id_value_next(&it)) {
          if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
              xcb_res_client_id_value_value_length(it.data) == 1) {
            pids[i] = static_cast<int32_t>(*xcb_res_client_id_value_value(it.data));
          }
        }
      }
    }
    // Collected even when the pid is already known: a reply left behind would stay in the
    // connection's memory.
    Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(c_, netPid[i], nullptr));
    if (pids[i] <= 0) {
      const auto w = words(p.get());
      if (!w.empty()) pids[i] = static_cast<int32_t>(w[0]);
    }
  }
  return pids;
}

void XWindows::relist() {
  stale_ = false;  // a change from here on marks it again
  WindowListing out;
  const auto active =
      counted(xcb_get_property(c_, 0, root_, a_.activeWindow, XCB_ATOM_WINDOW, 0, 1));
  const std::vector<xcb_window_t> windows = topLevels();
  if (watching_) follow(windows);

  std::vector<xcb_get_property_cookie_t> types, states;
  for (xcb_window_t w : windows) {
    types.push_back(counted(xcb_get_property(c_, 0, w, a_.windowType, XCB_ATOM_ATOM, 0, 16)));
    states.push_back(counted(xcb_get_property(c_, 0, w, a_.state, XCB_ATOM_ATOM, 0, 32)));
  }
  const std::vector<int32_t> pids = pidsOf(windows);
  std::unordered_map<xcb_window_t, int32_t> pidOfWindow;
  std::unordered_map<int32_t, size_t> appOfPid;
  for (size_t i = 0; i < windows.size(); ++i) {
    Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(c_, types[i], nullptr));
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c_, states[i], nullptr));
    if (pids[i] <= 0) continue;
    // Noted before the type and state filters: an active dock is not listed, but its pid is then
    // found without another request.
    pidOfWindow.emplace(windows[i], pids[i]);
    // EWMH: the first type listed is the one meant; none means normal.
    const auto t = words(type.get());
    if (!t.empty() && t[0] != a_.typeNormal) continue;
    const auto s = words(state.get());
    if (std::find(s.begin(), s.end(), a_.skipTaskbar) != s.end()) continue;
    // The first window that passes stands for its process: from dock, hidden, game and second of
    // one pid, the entry holds game.
    if (appOfPid.count(pids[i])) continue;
    appOfPid.emplace(pids[i], out.apps.size());
    out.apps.push_back(AppWindow{pids[i], windows[i], {}, false});
  }

  Reply<xcb_get_property_reply_t> activeReply(xcb_get_property_reply(c_, active, nullptr));
  const auto a = words(activeReply.get());
  if (!a.empty() && a[0] != 0) {
    if (auto it = pidOfWindow.find(a[0]); it != pidOfWindow.end()) {
      out.activePid = it->second;
    } else {
      // The active window's pid can change too, so it is followed as well. follow replaces the
      // whole set, so the listed windows are passed again or they would be dropped.
      if (watching_) {
        std::vector<xcb_window_t> keep = windows;
        keep.push_back(a[0]);
        follow(keep);
      }
      if (const auto p = pidsOf({a[0]}); !p.empty() && p[0] > 0) out.activePid = p[0];
    }
  }
  kept_ = std::move(out);
}

WindowListing XWindows::list(const std::function<bool(int32_t)>& needsHints) {
  if (broken()) return {};
  if (!watching_ || stale_) relist();
  // A copy: kept_ stays without hints, so an application that needsHints refuses comes back
  // unhinted even when its hints are known.
  WindowListing out = kept_;

  struct HintCookies {
    size_t app;
    xcb_get_property_cookie_t wmClass, gtk, kde;
  };
  std::vector<HintCookies> hints;
  for (size_t i = 0; i < out.apps.size(); ++i) {
    if (!needsHints(out.apps[i].pid)) continue;
    const xcb_window_t w = out.apps[i].window;
    if (const auto it = followed_.find(w); it != followed_.end() && it->second.hints) {
      out.apps[i].hints = *it->second.hints;
      out.apps[i].hinted = true;
      continue;
    }
    // The 256 counts units of 4 bytes, so at most 1024 bytes of each property are read.
    hints.push_back({i,
                     counted(xcb_get_property(c_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256)),
                     counted(xcb_get_property(c_, 0, w, a_.gtkAppId, a_.utf8String, 0, 256)),
                     counted(xcb_get_property(c_, 0, w, a_.kdeDesktopFile, a_.utf8String, 0, 256))});
  }
  for (const auto& h : hints) {
    Reply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(c_, h.wmClass, nullptr));
    Reply<xcb_get_property_reply_t> gtk(xcb_get_property_reply(c_, h.gtk, nullptr));
    Reply<xcb_get_property_reply_t> kde(xcb_get_property_reply(c_, h.kde, nullptr));
    AppWindow& app = out.apps[h.app];
    // Set even when the replies fail or are empty: it says that the properties were asked for, not
    // that they were found.
    app.hinted = true;
    app.hints.wmClass = classPart(wmClass.get());
    app.hints.gtkApplicationId = text(gtk.get());
    app.hints.kdeDesktopFile = text(kde.get());
    if (const auto it = followed_.find(app.window); it != followed_.end()) {
      it->second.hints = app.hints;
    }
  }
  return out;
}

}  // namespace app::detect::sys
