/*
 * Fills the parts an engine client is built from with the adapters that talk to the real system.
 */
#include "main/wiring/system_parts.h"

#include <memory>

#include "core/live/clock.h"
#include "core/live/login_item.h"
#include "platform/detect/linux_realtime_watcher.h"
#include "qt/link/service_link.h"
#include "qt/live/monitor_source.h"
#include "qt/prefs/settings_store.h"

namespace app::wiring {

qt::EngineClientParts systemEngineParts() {
  // The parts hold a plain pointer to the clock, so it is static and outlives every model built
  // from them.
  static const live::SystemClock clock;
  qt::EngineClientParts parts;
  // The default socket path, reconnecting 2 s apart.
  parts.makeClient = [] { return std::make_unique<qt::ServiceLink>(); };
  parts.preferences = std::make_unique<qt::SettingsPreferenceStore>();
  parts.watcher = platform::makeLinuxRealtimeWatcher();
  parts.network = std::make_unique<qt::MonitorSource>();
  parts.clock = &clock;
  // Path and entry are looked up again at each call, so the answer follows changes made while
  // running.
  parts.loginItemEnabled = [] { return live::autostartEntryEnabled(live::autostartEntryPath()); };
  return parts;
}

}  // namespace app::wiring
