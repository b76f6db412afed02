/*
 * Answers whether the current display composites windows, by platform name on Wayland and by
 * asking the X server for a selection owner on X11. Nothing is cached, so each X11 call asks the
 * server again.
 */
#include "platform/compositor/compositor.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace app::platform {

namespace {

// The screen part of DISPLAY (":0.1" → 1); 0 when there is none.
int screenOfDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (!display) return 0;
  const std::string d(display);
  const auto colon = d.rfind(':');
  // The search starts at the last colon so dots in a host name are not taken for the screen:
  // "box.lan:0.1" gives 1 and "box.lan:0" gives 0.
  const auto dot = d.find('.', colon == std::string::npos ? 0 : colon);
  if (dot == std::string::npos) return 0;
  return std::atoi(d.c_str() + dot + 1);
}

}  // namespace

bool compositorActive() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return false;
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return true;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* c = x11->connection();
  const std::string name = "_NET_WM_CM_S" + std::to_string(screenOfDisplay());
  // With only_if_exists at 0 the atom is created when missing, so having no compositor shows up as
  // a missing owner, not as a missing atom.
  const auto atomCookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str());
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(c, atomCookie, nullptr), &std::free);
  if (!atom) return false;
  const auto ownerCookie = xcb_get_selection_owner(c, atom->atom);
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
      xcb_get_selection_owner_reply(c, ownerCookie, nullptr), &std::free);
  return owner && owner->owner != XCB_NONE;
}

}  // namespace app::platform
