// EngineClient: the application's live model of the service, in parts that
// share one socket client. It owns the client, the realtime-app watcher and
// the network-context source, builds the parts over them and wires what one
// part must do when another learns something (the service came back: send
// the network context, the server target and the realtime session again).
// Views take the parts they read, never this object:
//
//   live()      LiveStatus           link, status, lists, buffers, queries
//   settings()  ServiceSettings      the mirror of the service's settings
//   realtime()  RealtimeSession      the detected application and its session
//   network()   NetworkContextModel  the network the desktop is on
//   prefs()     AppPreferences       the application's own stored settings
//   logs()      DiagnosticLog        the Metrics and service log feeds
//
// Everything runs on the main thread. The callback slots are filled by the
// application shell; an empty slot does nothing.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/appmodel/types.h"
#include "core/live/clock.h"
#include "core/live/network_source.h"
#include "core/live/preferences.h"
#include "core/live/realtime_watcher.h"
#include "core/live/service_client.h"
#include "core/live/watchdog.h"
#include "core/logs/log_feed.h"
#include "qt/live/app_preferences.h"
#include "qt/live/diagnostic_log.h"
#include "qt/live/live_status.h"
#include "qt/live/network_context_model.h"
#include "qt/live/realtime_session.h"
#include "qt/live/service_settings.h"

namespace app::qt {

struct EngineClientTiming {
  std::chrono::milliseconds watchdogPeriod = live::kWatchdogPeriod;
  std::chrono::milliseconds reconcileRetry{1000};
  std::chrono::milliseconds positionSaveDelay{300};
};
// What the model is built from. The application's start-up chooses the real
// adapters (main/wiring/system_parts.h); tests and the fixture model put fakes
// here. A member left empty means that part is absent: no socket client
// ever (every operation that talks to the service does nothing), nothing
// detected, no network reports, preferences kept in memory only, the login
// item off. The clock defaults to the system clock.
struct EngineClientParts {
  // Makes the socket client at connect().
  std::function<std::unique_ptr<live::ServiceClient>()> makeClient;
  std::unique_ptr<live::PreferenceStore> preferences;
  std::unique_ptr<live::RealtimeAppWatcher> watcher;
  std::unique_ptr<live::NetworkContextSource> network;
  // Must outlive the model.
  const live::Clock* clock = nullptr;
  // Whether the application starts at login.
  std::function<bool()> loginItemEnabled;
  EngineClientTiming timing;
};

class EngineClient : public QObject {
  Q_OBJECT

 public:
  using Timing = EngineClientTiming;
  using Parts = EngineClientParts;

  // Registers the preference defaults and loads the preferences (writing
  // the nine values back). Sends nothing, starts nothing.
  explicit EngineClient(Parts parts = {}, QObject* parent = nullptr);
  ~EngineClient() override;

  // ---- callback slots, filled by the application shell ----
  std::function<void(logs::DebugTab)> openLiveLog;
  std::function<void(bool started, const std::string& verdict, bool sound)> notifyTransition;
  std::function<void(const SessionSummary&, bool sound)> notifySessionRecap;
  std::function<void()> checkForUpdates;
  std::function<void()> restartDaemon;

  // Starts the socket client, the watcher, the network source, the
  // settings reconciliation and the watchdog; later calls do nothing.
  void connect();
  // What the start-up calls: connect().
  void startFeed() { connect(); }
  bool hasSocketClient() const { return client_ != nullptr; }

  LiveStatus& live() { return live_; }
  const LiveStatus& live() const { return live_; }
  ServiceSettings& settings() { return settings_; }
  const ServiceSettings& settings() const { return settings_; }
  RealtimeSession& realtime() { return realtime_; }
  const RealtimeSession& realtime() const { return realtime_; }
  NetworkContextModel& network() { return network_; }
  const NetworkContextModel& network() const { return network_; }
  AppPreferences& prefs() { return prefs_; }
  const AppPreferences& prefs() const { return prefs_; }
  DiagnosticLog& logs() { return log_; }
  const DiagnosticLog& logs() const { return log_; }

 private:
  Parts parts_;
  const live::Clock* clock_;
  DiagnosticLog log_;
  AppPreferences prefs_;
  ServiceSettings settings_;
  LiveStatus live_;
  NetworkContextModel network_;
  RealtimeSession realtime_;
  std::unique_ptr<live::ServiceClient> client_;
};

}  // namespace app::qt
