// What a panel is built with: the parts of the live model panels read, the
// shell's actions a panel may ask for, the stack it may push onto, and the
// long-lived services the application owns. A panel keeps references to
// these, never ownership; the model and every service outlive every panel.
// A pointer may be null where a host has no such service (a test, a window
// without it).
#pragma once

#include <functional>
#include <memory>

#include "core/logs/log_feed.h"
#include "core/present/time_text.h"

namespace app::qt {
class AppPreferences;
class EngineClient;
class LiveStatus;
class ServiceSettings;
class ExportController;
class ReadinessCheck;
}  // namespace app::qt

namespace app::desktop {
class FileRevealer;
class LoginItem;
}  // namespace app::desktop

namespace app::gui {

class RouteStack;

// Makes a time formatter for the user's locale and zone as they are now.
using TimeTextFactory = std::function<std::unique_ptr<present::TimeText>()>;

struct AppServices {
  qt::ExportController* exports = nullptr;
  desktop::LoginItem* loginItem = nullptr;
  // Times in the user's locale and zone as they are when asked; empty: the
  // system's (QtTimeText::current()). Tests pin one.
  TimeTextFactory timeText;
  // The readiness check, which goes on when its panel goes away.
  qt::ReadinessCheck* readiness = nullptr;
  // Shows a file the service wrote (the diagnostics archive).
  desktop::FileRevealer* revealer = nullptr;
};

// services.timeText(), else the system's locale and zone read now.
std::unique_ptr<present::TimeText> currentTimeText(const AppServices& services);

struct PanelContext {
  // Takes the parts from `engine`.
  PanelContext(qt::EngineClient& engine, RouteStack& path, AppServices services);

  qt::LiveStatus& live;
  qt::ServiceSettings& settings;
  qt::AppPreferences& prefs;
  // The engine's slots, read when the action is asked for: the shell fills
  // them once it has started, possibly after a panel was built.
  const std::function<void(logs::DebugTab)>& openLiveLog;
  const std::function<void()>& checkForUpdates;
  RouteStack& path;
  AppServices services;
};

}  // namespace app::gui
