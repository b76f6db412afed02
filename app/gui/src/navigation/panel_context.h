// What a panel is built with: the live model, the stack it may push onto, and
// the long-lived services the application owns. A panel keeps references to
// these, never ownership; every service outlives every panel. A pointer may
// be null where a host has no such service (a test, a window without it).
#pragma once

namespace app::qt {
class EngineClient;
class ExportController;
class ReadinessCheck;
}  // namespace app::qt

namespace app::desktop {
class FileRevealer;
class LoginItem;
}  // namespace app::desktop

namespace app::gui {

class RouteStack;

struct AppServices {
  qt::ExportController* exports = nullptr;
  desktop::LoginItem* loginItem = nullptr;
  // The readiness check, which goes on when its panel goes away.
  qt::ReadinessCheck* readiness = nullptr;
  // Shows a file the service wrote (the diagnostics archive).
  desktop::FileRevealer* revealer = nullptr;
};

struct PanelContext {
  qt::EngineClient& engine;
  RouteStack& path;
  AppServices services;
};

}  // namespace app::gui
