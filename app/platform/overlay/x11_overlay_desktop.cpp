#include "platform/overlay/x11_overlay_desktop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB header names a member `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/compositor/compositor.h"
#include "platform/hotkeys/xcb_modifiers.h"
#include "platform/overlay/x11_window_patches.h"

namespace app::platform {

namespace {

uint32_t internAtom(xcb_connection_t* conn, const std::string& name) {
  auto cookie = xcb_intern_atom(conn, 0, uint16_t(name.size()), name.data());
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(conn, cookie, nullptr);
  uint32_t atom = reply ? reply->atom : uint32_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

}  // namespace

X11OverlayDesktop::X11OverlayDesktop(xcb_connection_t* connection) : conn_(connection) {
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_)); it.rem; xcb_screen_next(&it))
    roots_.push_back(it.data->root);
  activeWindowAtom_ = internAtom(conn_, "_NET_ACTIVE_WINDOW");
  stackingAtom_ = internAtom(conn_, "_NET_CLIENT_LIST_STACKING");
  readAltMask();
  QCoreApplication::instance()->installNativeEventFilter(this);
}

X11OverlayDesktop::~X11OverlayDesktop() {
  if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

void X11OverlayDesktop::readAltMask() {
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(conn_);
  altMask_ = readModifierMasks(conn_, symbols).alt;
  if (symbols) xcb_key_symbols_free(symbols);
}

bool X11OverlayDesktop::compositing() { return compositorActive(); }

bool X11OverlayDesktop::altHeld() {
  if (roots_.empty()) return false;
  auto cookie = xcb_query_pointer(conn_, roots_.front());
  xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(conn_, cookie, nullptr);
  bool held = reply && (reply->mask & altMask_) != 0;
  std::free(reply);
  return held;
}

bool X11OverlayDesktop::watchAlt(std::function<void(bool)> changed) {
  altChanged_ = std::move(changed);
  if (!altChanged_) return true;
  if (xkbEventBase_ == 0) {
    // From the connection's cache: Qt asked when it connected.
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(conn_, &xcb_xkb_id);
    xkbEventBase_ = xkb && xkb->present ? xkb->first_event : -1;
  }
  if (xkbEventBase_ < 0) {
    altChanged_ = nullptr;
    return false;
  }
  altDown_ = altHeld();
  return true;
}

void X11OverlayDesktop::watchStacking(std::function<void()> changed) {
  changed_ = std::move(changed);
  if (!changed_ || rootsWatched_) return;
  rootsWatched_ = true;
  // Adds to the mask Qt already selected on the root; replacing it would
  // cut Qt off from the root's notices.
  for (uint32_t root : roots_) {
    auto cookie = xcb_get_window_attributes(conn_, root);
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(conn_, cookie, nullptr);
    uint32_t mask = (reply ? reply->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::free(reply);
    xcb_change_window_attributes(conn_, root, XCB_CW_EVENT_MASK, &mask);
  }
  xcb_flush(conn_);
}

std::optional<uint64_t> X11OverlayDesktop::activeWindow() {
  // Asked of the server, not of Qt: Qt learns of focus changes from its own
  // events and holds a focus-out back a while, so right after the user
  // moved from one of our windows to a game it would still name ours.
  if (roots_.empty() || activeWindowAtom_ == XCB_ATOM_NONE) return std::nullopt;
  auto cookie = xcb_get_property(conn_, 0, roots_.front(), activeWindowAtom_, XCB_ATOM_WINDOW, 0, 1);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(conn_, cookie, nullptr);
  std::optional<uint64_t> active;
  if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    const uint32_t id = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    if (id != XCB_WINDOW_NONE) active = id;
  }
  std::free(reply);
  return active;
}

uint32_t X11OverlayDesktop::topLevelOf(uint32_t window, uint32_t* root) {
  // A window manager reparents a managed window into its frame (and may nest
  // it deeper); an override-redirect window stays a child of the root.
  for (int depth = 0; depth < 16 && window != XCB_WINDOW_NONE; ++depth) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr);
    if (!tree) return 0;
    const uint32_t parent = tree->parent;
    *root = tree->root;
    std::free(tree);
    if (parent == *root) return window;
    window = parent;
  }
  return 0;
}

bool X11OverlayDesktop::stackBelow(uint64_t window, const std::vector<uint64_t>& above) {
  uint32_t root = XCB_WINDOW_NONE;
  std::vector<uint32_t> tops;
  for (uint64_t id : above)
    if (uint32_t top = topLevelOf(uint32_t(id), &root); top != 0 && top != window) tops.push_back(top);
  if (tops.empty()) return false;
  // The root's children come bottom to top: the first one met is the lowest.
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root), nullptr);
  if (!tree) return false;
  uint32_t lowest = XCB_WINDOW_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0, n = xcb_query_tree_children_length(tree); i < n && lowest == XCB_WINDOW_NONE; ++i)
    for (uint32_t top : tops)
      if (children[i] == top) lowest = top;
  std::free(tree);
  if (lowest == XCB_WINDOW_NONE) return false;
  const uint32_t values[] = {lowest, XCB_STACK_MODE_BELOW};
  // Checked: the sibling may have gone since the tree was read, and the
  // error is answered here instead of ending up in Qt's error log.
  xcb_generic_error_t* error = xcb_request_check(
      conn_, xcb_configure_window_checked(conn_, uint32_t(window),
                                          XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values));
  const bool done = error == nullptr;
  std::free(error);
  return done;
}

bool X11OverlayDesktop::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  const uint8_t type = event->response_type & 0x7f;
  if (type == XCB_MAPPING_NOTIFY) {
    QTimer::singleShot(0, this, [this] { readAltMask(); });
    return false;
  }
  if (xkbEventBase_ > 0 && type == xkbEventBase_) {
    auto* notice = reinterpret_cast<xcb_xkb_state_notify_event_t*>(event);
    if (notice->xkbType != XCB_XKB_STATE_NOTIFY || !altChanged_) return false;
    // Every change of the keyboard's state comes here (a Shift, a group
    // switch, each modifier of a combination): only Alt's own counts.
    const bool held = (notice->mods & altMask_) != 0;
    if (held == altDown_) return false;
    altDown_ = held;
    // After the event, as the stacking notices: the watcher changes windows.
    QTimer::singleShot(0, this, [this, held] {
      if (altChanged_) altChanged_(held);
    });
    return false;
  }
  if (type != XCB_PROPERTY_NOTIFY || !changed_) return false;
  auto* notice = reinterpret_cast<xcb_property_notify_event_t*>(event);
  if (notice->atom != activeWindowAtom_ && notice->atom != stackingAtom_) return false;
  if (!notifyPending_) {
    notifyPending_ = true;
    // Once per burst, after the event is handled.
    QTimer::singleShot(0, this, [this] {
      notifyPending_ = false;
      if (changed_) changed_();
    });
  }
  return false;
}

std::unique_ptr<desktop::WindowPatches> X11OverlayDesktop::windowPatches(uint64_t window) {
  if (window > UINT32_MAX) return nullptr;
  return X11WindowPatches::make(conn_, uint32_t(window));
}

namespace {

class PlainOverlayDesktop final : public desktop::OverlayDesktop {
 public:
  bool compositing() override { return compositorActive(); }
  bool altHeld() override { return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier; }
  bool watchAlt(std::function<void(bool)>) override { return false; }
  void watchStacking(std::function<void()>) override {}
  std::optional<uint64_t> activeWindow() override { return std::nullopt; }
  bool stackBelow(uint64_t, const std::vector<uint64_t>&) override { return false; }
  std::unique_ptr<desktop::WindowPatches> windowPatches(uint64_t) override { return nullptr; }
};

}  // namespace

std::unique_ptr<desktop::OverlayDesktop> makeOverlayDesktop() {
  if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
    if (xcb_connection_t* conn = x11->connection()) return std::make_unique<X11OverlayDesktop>(conn);
  return std::make_unique<PlainOverlayDesktop>();
}

}  // namespace app::platform
