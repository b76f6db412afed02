/*
 * Answers the overlay's questions about compositing, Alt and window stacking, over an xcb
 * connection where Qt has one and through plain Qt otherwise. The X11 variant reads atoms, roots
 * and Alt's modifier bit at construction, then listens as a native event filter. Property changes
 * on the roots reach the watcher through a zero-delay timer, so its callback runs from the event
 * loop and not inside the filter. Alt is polled: altHeld() asks the server on each call.
 */
#include "x11overlay/x11_overlay_desktop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <string>

#include "compositor/compositor.h"
#include "hotkeys/xcb_modifiers.h"

namespace app::platform {

namespace {

// The 0 makes the server create a missing atom, so the id is valid even before a window manager
// uses the name. A failed request gives XCB_ATOM_NONE.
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
  // Installed last, when the atoms the filter compares with are known. The application object must
  // already exist.
  QCoreApplication::instance()->installNativeEventFilter(this);
}

X11OverlayDesktop::~X11OverlayDesktop() {
  // The application may already be gone at shutdown, and its filter list with it.
  if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

// Alt's bit depends on the keyboard mapping, so it is looked up here again after each mapping
// notice.
void X11OverlayDesktop::readAltMask() {
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(conn_);
  altMask_ = readModifierMasks(conn_, symbols).alt;
  if (symbols) xcb_key_symbols_free(symbols);
}

bool X11OverlayDesktop::compositing() { return compositorActive(); }

bool X11OverlayDesktop::altHeld() {
  if (roots_.empty()) return false;
  // The reply carries the modifier state whichever window has the focus, and that state is not per
  // screen, so the first root will do.
  auto cookie = xcb_query_pointer(conn_, roots_.front());
  xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(conn_, cookie, nullptr);
  bool held = reply && (reply->mask & altMask_) != 0;
  std::free(reply);
  return held;
}

void X11OverlayDesktop::watchStacking(std::function<void()> changed) {
  changed_ = std::move(changed);
  // The roots are selected once; later calls only swap the callback. An empty one silences the
  // filter but leaves the event mask in place.
  if (!changed_ || rootsWatched_) return;
  rootsWatched_ = true;
  // Adds to the mask Qt already selected on the root; replacing it would
  // cut Qt off from the root's notices.
  for (uint32_t root : roots_) {
    auto cookie = xcb_get_window_attributes(conn_, root);
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(conn_, cookie, nullptr);
    // For example, a mask of 0x20000 becomes 0x420000.
    uint32_t mask = (reply ? reply->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::free(reply);
    xcb_change_window_attributes(conn_, root, XCB_CW_EVENT_MASK, &mask);
  }
  xcb_flush(conn_);
}

bool X11OverlayDesktop::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  // The top bit marks events sent by another client with SendEvent; without it 0x9c reads as 28,
  // XCB_PROPERTY_NOTIFY.
  const uint8_t type = event->response_type & 0x7f;
  if (type == XCB_MAPPING_NOTIFY) {
    // readAltMask() waits for server replies, so it runs after the event's dispatch. With `this`
    // as context, the timer is dropped if the object is destroyed first.
    QTimer::singleShot(0, this, [this] { readAltMask(); });
    return false;
  }
  if (type != XCB_PROPERTY_NOTIFY || !changed_) return false;
  auto* notice = reinterpret_cast<xcb_property_notify_event_t*>(event);
  if (notice->atom != activeWindowAtom_ && notice->atom != stackingAtom_) return false;
  if (!notifyPending_) {
    notifyPending_ = true;
    // Once per burst, after the event is handled.
    QTimer::singleShot(0, this, [this] {
      // Cleared before the call, so a change arriving while the callback runs schedules another.
      // Three notices before the timer fires give one call.
      notifyPending_ = false;
      // The watch may have been stopped since the timer was set.
      if (changed_) changed_();
    });
  }
  // False lets Qt handle the event as well.
  return false;
}

namespace {

class PlainOverlayDesktop final : public desktop::OverlayDesktop {
 public:
  bool compositing() override { return compositorActive(); }
  bool altHeld() override { return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier; }
  void watchStacking(std::function<void()>) override {}
};

}  // namespace

std::unique_ptr<desktop::OverlayDesktop> makeOverlayDesktop() {
  // The interface is null when Qt runs on another platform plugin; that case and a null connection
  // both end in the plain variant.
  if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
    if (xcb_connection_t* conn = x11->connection()) return std::make_unique<X11OverlayDesktop>(conn);
  return std::make_unique<PlainOverlayDesktop>();
}

}  // namespace app::platform
