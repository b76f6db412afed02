// EngineClient: the application's one live model of the service. Every view
// reads its properties and calls its operations; it alone owns the socket
// client, the realtime-app watcher and the network-context source. It runs
// wholly on the main thread. The decisions it carries out are the Qt-free
// functions of live/ (status rules, watchdog, settings mirror,
// reconciliation, realtime rules, preferences); this object wires them to
// timers and to the socket client.
//
// Simple values are Q_PROPERTYs whose change signal fires only on a real
// change (a setter's side effects, such as the preference write, run on
// every set). Composite values have a getter and a change signal without
// payload. The callback slots are plain std::function members: an empty
// slot does nothing.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/appmodel/realtime.h"
#include "core/appmodel/types.h"
#include "core/link/event_connection.h"
#include "core/live/clock.h"
#include "core/live/network_source.h"
#include "core/live/preferences.h"
#include "core/live/realtime_watcher.h"
#include "core/live/reconciliation.h"
#include "core/live/refresh_gate.h"
#include "core/live/service_client.h"
#include "core/live/settings_answer.h"
#include "core/live/settings_mirror.h"
#include "core/live/status_rules.h"
#include "core/live/watchdog.h"
#include "core/logs/log_feed.h"

namespace app::qt {

class PositionSaver;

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

  // Mirror of the service's settings (written by the reconciliation and by
  // the settings panel; the update operations send them).
  Q_PROPERTY(double pingIntervalMs READ pingIntervalMs WRITE setPingIntervalMs NOTIFY pingIntervalMsChanged)
  Q_PROPERTY(double lossThresholdPct READ lossThresholdPct WRITE setLossThresholdPct NOTIFY lossThresholdPctChanged)
  Q_PROPERTY(double latencyThresholdMs READ latencyThresholdMs WRITE setLatencyThresholdMs NOTIFY latencyThresholdMsChanged)
  Q_PROPERTY(double jitterThresholdMs READ jitterThresholdMs WRITE setJitterThresholdMs NOTIFY jitterThresholdMsChanged)
  Q_PROPERTY(QString primaryTargetHost READ primaryTargetHost WRITE setPrimaryTargetHost NOTIFY primaryTargetHostChanged)
  Q_PROPERTY(bool notifyOnIncident READ notifyOnIncident WRITE setNotifyOnIncident NOTIFY notifyOnIncidentChanged)
  Q_PROPERTY(bool notifyOnRecovery READ notifyOnRecovery WRITE setNotifyOnRecovery NOTIFY notifyOnRecoveryChanged)
  Q_PROPERTY(bool notificationSound READ notificationSound WRITE setNotificationSound NOTIFY notificationSoundChanged)
  Q_PROPERTY(bool startMonitoringOnLaunch READ startMonitoringOnLaunch WRITE setStartMonitoringOnLaunch NOTIFY startMonitoringOnLaunchChanged)
  Q_PROPERTY(qint64 retentionHours READ retentionHours WRITE setRetentionHours NOTIFY retentionHoursChanged)
  Q_PROPERTY(bool customTargetEnabled READ customTargetEnabled WRITE setCustomTargetEnabled NOTIFY customTargetEnabledChanged)
  Q_PROPERTY(QString customTargetLabel READ customTargetLabel WRITE setCustomTargetLabel NOTIFY customTargetLabelChanged)
  Q_PROPERTY(QString customTargetHost READ customTargetHost WRITE setCustomTargetHost NOTIFY customTargetHostChanged)
  Q_PROPERTY(std::optional<qint64> customTargetPort READ customTargetPort WRITE setCustomTargetPort NOTIFY customTargetPortChanged)
  Q_PROPERTY(bool streamEnabled READ streamEnabled WRITE setStreamEnabled NOTIFY streamEnabledChanged)
  Q_PROPERTY(qint64 streamPort READ streamPort WRITE setStreamPort NOTIFY streamPortChanged)
  Q_PROPERTY(QString streamAccessToken READ streamAccessToken NOTIFY streamAccessTokenChanged)
  Q_PROPERTY(QString streamOverlayDisplayURL READ streamOverlayDisplayURL NOTIFY streamOverlayChanged)
  Q_PROPERTY(QString streamOverlayURL READ streamOverlayURL NOTIFY streamOverlayChanged)
  Q_PROPERTY(bool streamOverlayURLReady READ streamOverlayURLReady NOTIFY streamOverlayChanged)

  // The application's own preferences (stored, never sent).
  Q_PROPERTY(app::OverlaySize overlaySize READ overlaySize WRITE setOverlaySize NOTIFY overlaySizeChanged)
  Q_PROPERTY(bool autoHideWhenHealthy READ autoHideWhenHealthy WRITE setAutoHideWhenHealthy NOTIFY autoHideWhenHealthyChanged)
  Q_PROPERTY(bool clickThrough READ clickThrough WRITE setClickThrough NOTIFY clickThroughChanged)
  Q_PROPERTY(std::optional<double> overlayPositionX READ overlayPositionX NOTIFY overlayPositionChanged)
  Q_PROPERTY(std::optional<double> overlayPositionY READ overlayPositionY NOTIFY overlayPositionChanged)
  Q_PROPERTY(double overlayOpacity READ overlayOpacity WRITE setOverlayOpacity NOTIFY overlayOpacityChanged)
  Q_PROPERTY(bool overlayEnabled READ overlayEnabled WRITE setOverlayEnabled NOTIFY overlayEnabledChanged)
  Q_PROPERTY(bool overlayShowInFullscreen READ overlayShowInFullscreen WRITE setOverlayShowInFullscreen NOTIFY overlayShowInFullscreenChanged)
  Q_PROPERTY(bool showMenuBarPing READ showMenuBarPing WRITE setShowMenuBarPing NOTIFY showMenuBarPingChanged)
  Q_PROPERTY(app::MenuBarMetric menuBarMetric READ menuBarMetric WRITE setMenuBarMetric NOTIFY menuBarMetricChanged)
  Q_PROPERTY(bool overlayHotkeyEnabled READ overlayHotkeyEnabled WRITE setOverlayHotkeyEnabled NOTIFY overlayHotkeyEnabledChanged)
  Q_PROPERTY(bool onboardingComplete READ onboardingComplete WRITE setOnboardingComplete NOTIFY onboardingCompleteChanged)

  // Flags.
  Q_PROPERTY(bool liveMode READ liveMode NOTIFY liveModeChanged)
  Q_PROPERTY(bool logTick READ logTick WRITE setLogTick NOTIFY logTickChanged)
  Q_PROPERTY(bool hasRealtimeActivity READ hasRealtimeActivity NOTIFY detectionChanged)
  Q_PROPERTY(bool canPinDetectedEndpoint READ canPinDetectedEndpoint NOTIFY canPinDetectedEndpointChanged)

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
  std::function<void(bool)> setHotkeyEnabled;

  // ---- the live feed ----
  // Starts the socket client, the watcher, the network source, the
  // settings reconciliation and the watchdog; later calls do nothing.
  void connect();
  // What the start-up calls: connect().
  void startFeed() { connect(); }
  bool liveMode() const { return liveMode_; }
  bool hasSocketClient() const { return client_ != nullptr; }
  // The model's clock: views read "now" from it, so a fixture's time is
  // theirs too.
  const live::Clock& clock() const { return *clock_; }

  link::ConnectionLink link() const { return link_; }
  // The service's last status; its source says whether it stands for the
  // network now (see StatusSource): it is `connecting` until the first
  // status arrives and again whenever the link is lost, and `serviceDown`
  // once the supervisor reports the service stopped, until a status comes.
  const Status& status() const { return status_; }
  const std::vector<Incident>& incidents() const { return incidents_; }
  const std::vector<SessionSummary>& sessions() const { return sessions_; }
  const std::deque<Sample>& latencyBuffer() const { return latencyBuffer_; }
  const std::deque<Sample>& serverLatencyBuffer() const { return serverLatencyBuffer_; }

  // The service process is not running (missing, refused to start, or
  // exited) and why: its last line, or what the supervisor saw. The status
  // says so at once, unless statuses still arrive over the link (a service
  // started by hand answers); then it says so once the link is lost.
  void serviceStopped(const std::string& reason);
  // A new service process was launched: a later loss of the link is no
  // longer blamed on the earlier stop. The status stays as it is until the
  // service sends one (a service that exits at every start keeps showing
  // why, instead of flickering).
  void serviceStarted();

  void pauseMonitoring();
  void resumeMonitoring();
  // Empties the incident list at once and asks the service to clear; once
  // it has, both lists are fetched again (the service deletes sessions too).
  void clearHistory();
  void refreshIncidents();
  void refreshSessions();

  // The four awaited queries: `done` runs on the main thread with the value,
  // or nothing without a socket client or on failure; it is dropped when
  // `context` is gone by then.
  void incidentDetail(const std::string& id, QObject* context,
                      std::function<void(std::optional<IncidentDetail>)> done);
  void sessionDetail(const std::string& id, QObject* context,
                     std::function<void(std::optional<SessionDetail>)> done);
  void fetchReport(uint32_t windowHours, QObject* context,
                   std::function<void(std::optional<NetworkReport>)> done);
  void exportDiagnostics(QObject* context, std::function<void(std::optional<std::string>)> done);

  // ---- settings mirror ----
  double pingIntervalMs() const { return mirror_.pingIntervalMs; }
  double lossThresholdPct() const { return mirror_.lossThresholdPct; }
  double latencyThresholdMs() const { return mirror_.latencyThresholdMs; }
  double jitterThresholdMs() const { return mirror_.jitterThresholdMs; }
  QString primaryTargetHost() const { return QString::fromStdString(mirror_.primaryTargetHost); }
  bool notifyOnIncident() const { return mirror_.notifyOnIncident; }
  bool notifyOnRecovery() const { return mirror_.notifyOnRecovery; }
  bool notificationSound() const { return mirror_.notificationSound; }
  bool startMonitoringOnLaunch() const { return mirror_.startMonitoringOnLaunch; }
  qint64 retentionHours() const { return mirror_.retentionHours; }
  bool customTargetEnabled() const { return mirror_.customTargetEnabled; }
  QString customTargetLabel() const { return QString::fromStdString(mirror_.customTargetLabel); }
  QString customTargetHost() const { return QString::fromStdString(mirror_.customTargetHost); }
  std::optional<qint64> customTargetPort() const { return mirror_.customTargetPort; }
  bool streamEnabled() const { return mirror_.streamEnabled; }
  qint64 streamPort() const { return mirror_.streamPort; }
  const live::SettingsMirror& mirror() const { return mirror_; }

  void setPingIntervalMs(double v);
  void setLossThresholdPct(double v);
  void setLatencyThresholdMs(double v);
  void setJitterThresholdMs(double v);
  void setPrimaryTargetHost(const QString& v);
  void setNotifyOnIncident(bool v);
  void setNotifyOnRecovery(bool v);
  void setNotificationSound(bool v);
  void setStartMonitoringOnLaunch(bool v);
  void setRetentionHours(qint64 v);
  void setCustomTargetEnabled(bool v);
  void setCustomTargetLabel(const QString& v);
  void setCustomTargetHost(const QString& v);
  void setCustomTargetPort(std::optional<qint64> v);
  void setStreamEnabled(bool v);
  void setStreamPort(qint64 v);

  // The line under a control whose value the service stored otherwise than
  // sent, or did not store ("did not resolve — still using 9.9.9.9",
  // "Not saved: …"); empty when there is none. It goes at the next send of
  // that control's section.
  std::string settingNote(live::SettingField field) const;

  // Each sends its section built from the mirror (one section per patch);
  // the service's answer updates the mirror (see settingNote).
  void updateMonitoring();
  void updateNotificationSettings();
  void updateLogSettings();
  void updateGeneralSettings();
  // Clamps the port, sends, and restarts the service when this send was
  // accepted and is still the latest stream change.
  void updateStreamSettings();

  QString streamAccessToken() const { return QString::fromStdString(streamAccessToken_); }
  void setStreamAccessToken(const std::string& token);
  // The port the service holds in its configuration (8787 until it says
  // otherwise): the one its endpoint listens on after its next start. The
  // overlay addresses use it, never a port typed but not yet accepted.
  qint64 acceptedStreamPort() const { return acceptedStreamPort_; }
  QString streamOverlayDisplayURL() const;
  QString streamOverlayURL() const;
  bool streamOverlayURLReady() const { return !streamAccessToken_.empty(); }

  // ---- realtime hand-off ----
  const std::string& detectedAppName() const { return detectedAppName_; }
  std::optional<RealtimeDetection::ActivityKind> detectedAppKind() const { return detectedAppKind_; }
  std::optional<RealtimeDetection::Confidence> detectedAppConfidence() const { return detectedAppConfidence_; }
  const std::string& detectedAppTransport() const { return detectedAppTransport_; }
  bool detectedEndpointConfirmed() const { return detectedEndpointConfirmed_; }
  const std::string& detectedEndpointLabel() const { return detectedEndpointLabel_; }
  const std::string& detectedEndpointHost() const { return detectedEndpointHost_; }
  uint32_t detectedEndpointPort() const { return detectedEndpointPort_; }
  std::optional<std::string> lastRecapNotificationID() const { return lastRecapNotificationID_; }

  // An application is detected.
  bool hasRealtimeActivity() const { return detectedAppKind_.has_value(); }
  bool canPinDetectedEndpoint() const;
  // Sends the custom-target section, then the detected endpoint as server
  // target when the custom target is off and an endpoint is known.
  void updateCustomTarget();
  void pinDetectedEndpoint();
  // One "Felt lag" marker on the open session, then a session refresh.
  void markLagNow();

  // ---- network context ----
  const std::optional<NetworkContextInfo>& networkContext() const { return networkContext_; }
  // Stores the record the network source reported and pushes it.
  void setNetworkContext(const NetworkContextInfo& info);
  // Sends the held record; nothing while there is none or no socket client.
  void pushNetworkContext();

  // ---- preferences ----
  OverlaySize overlaySize() const { return prefs_.overlaySize; }
  bool autoHideWhenHealthy() const { return prefs_.autoHideWhenHealthy; }
  bool clickThrough() const { return prefs_.clickThrough; }
  std::optional<double> overlayPositionX() const { return prefs_.overlayPositionX; }
  std::optional<double> overlayPositionY() const { return prefs_.overlayPositionY; }
  double overlayOpacity() const { return prefs_.overlayOpacity; }
  bool overlayEnabled() const { return prefs_.overlayEnabled; }
  bool overlayShowInFullscreen() const { return prefs_.overlayShowInFullscreen; }
  bool showMenuBarPing() const { return prefs_.showMenuBarPing; }
  MenuBarMetric menuBarMetric() const { return prefs_.menuBarMetric; }
  bool overlayHotkeyEnabled() const { return prefs_.overlayHotkeyEnabled; }
  // The first-run onboarding was finished (stored under
  // "onboardingComplete"; false while the key is absent).
  bool onboardingComplete() const { return onboardingComplete_; }

  void setOverlaySize(OverlaySize v);
  void updateOverlaySize(OverlaySize v) { setOverlaySize(v); }
  void setAutoHideWhenHealthy(bool v);
  void setClickThrough(bool v);
  void setOverlayOpacity(double v);
  void setOverlayEnabled(bool v);
  void setOverlayShowInFullscreen(bool v);
  void setShowMenuBarPing(bool v);
  void setMenuBarMetric(MenuBarMetric v);
  // Stores the key and calls setHotkeyEnabled, also when unchanged.
  void setOverlayHotkeyEnabled(bool v);
  void setOnboardingComplete(bool v);
  // Records the overlay's new origin; stored 0.3 s after the last call (or
  // at quit when still pending).
  void updateOverlayPosition(double x, double y);

  // ---- logs ----
  bool logTick() const { return logs_.logTick(); }
  void setLogTick(bool on);
  const logs::LogFeed& debugLog() const { return logs_.debugLog(); }
  const logs::LogFeed& daemonLog() const { return logs_.daemonLog(); }
  std::string debugLogText() const { return logs_.debugLogText(); }
  std::string daemonLogText() const { return logs_.daemonLogText(); }
  void appendDaemonLog(const std::string& text);
  void clearDebugLog();
  void clearDaemonLog();

  // One watchdog check; the timer calls it every 2 s.
  void checkForStall();

 signals:
  void linkChanged();
  void statusChanged();
  void incidentsChanged();
  void sessionsChanged();
  void latencyBufferChanged();
  void serverLatencyBufferChanged();
  void networkContextChanged();
  void detectionChanged();
  void endpointChanged();
  void canPinDetectedEndpointChanged();
  void debugLogChanged();
  void daemonLogChanged();
  void settingNotesChanged();

  void pingIntervalMsChanged();
  void lossThresholdPctChanged();
  void latencyThresholdMsChanged();
  void jitterThresholdMsChanged();
  void primaryTargetHostChanged();
  void notifyOnIncidentChanged();
  void notifyOnRecoveryChanged();
  void notificationSoundChanged();
  void startMonitoringOnLaunchChanged();
  void retentionHoursChanged();
  void customTargetEnabledChanged();
  void customTargetLabelChanged();
  void customTargetHostChanged();
  void customTargetPortChanged();
  void streamEnabledChanged();
  void streamPortChanged();
  void streamAccessTokenChanged();
  void streamOverlayChanged();

  void overlaySizeChanged();
  void autoHideWhenHealthyChanged();
  void clickThroughChanged();
  void overlayPositionChanged();
  void overlayOpacityChanged();
  void overlayEnabledChanged();
  void overlayShowInFullscreenChanged();
  void showMenuBarPingChanged();
  void menuBarMetricChanged();
  void overlayHotkeyEnabledChanged();
  void onboardingCompleteChanged();

  void liveModeChanged();
  void logTickChanged();

 private:
  // Event handlers.
  void onStatus(const Status& status, bool isStale);
  void onMeasurement(double latencyMs);
  void onIncidents(const std::vector<Incident>& list);
  void onNetmonEvent(const std::string& line);
  void onLinkChange(link::ConnectionLink l);
  void noteLiveTick();
  void applyStatus(const Status& status, bool isStale);
  void pushSample(double latencyMs);
  void setLinkQuietly(link::ConnectionLink l);
  // What the held status stands for, once no status can arrive.
  void setStatusSource(StatusSource source, const std::string& reason);

  void sendCommand(link::Command cmd);
  void startIncidentsFetch();
  void startSessionsFetch();
  void requestSessions(std::function<void()> afterFresh);

  // Watchdog.
  void startWatchdog();

  // Reconciliation.
  void refreshDaemonSettings();
  void reconcileAttempt();
  void applyDaemonConfig(const korvanelle::v1::Config& config);
  // Sends one section and carries out the answer; `after` runs with it.
  void sendSettings(live::SettingsSection section, link::Command cmd,
                    std::function<void(const live::SettingsReply&)> after = {});
  void onSettingsReply(live::SettingsSection section, const live::SettingsMirror& sent,
                       const live::SettingsReply& reply);
  void setMirror(const live::SettingsMirror& next);
  void setAcceptedStreamPort(int64_t port);

  // Realtime.
  void onTarget(const std::string& label, const std::string& host, uint32_t port);
  void onDetection(const std::optional<RealtimeDetection>& detection);
  struct SessionUpdate {
    std::optional<RealtimeDetection> detection;
    std::optional<std::string> previousKey;
  };
  void queueSessionUpdate(SessionUpdate update);
  void runNextSessionUpdate();
  void finishSessionUpdate();
  void resendSessionUpdateIfIdle();
  void resendServerTarget();

  void appendLog(const std::string& text);

  Parts parts_;
  const live::Clock* clock_;
  live::OverlayDefaults defaults_;
  std::unique_ptr<PositionSaver> positionSaver_;
  std::unique_ptr<live::ServiceClient> client_;
  QTimer watchdogTimer_;
  live::Watchdog watchdog_;

  link::ConnectionLink link_ = link::ConnectionLink::connected;
  Status status_ = Status::initial();
  uint64_t latestUptimeMs_ = 0;
  // Why the service last stopped, until a new one is launched.
  std::optional<std::string> serviceDownReason_;
  live::GapState gap_;
  std::vector<Incident> incidents_;
  std::vector<SessionSummary> sessions_;
  std::deque<Sample> latencyBuffer_;
  std::deque<Sample> serverLatencyBuffer_;
  logs::DiagnosticLogs logs_;
  live::Preferences prefs_;
  bool onboardingComplete_ = false;
  live::SettingsMirror mirror_;
  // What the service is known to have stored (from the reconciliation and
  // every answer); nothing until it has said.
  std::optional<live::SettingsMirror> stored_;
  std::map<live::SettingField, std::string> settingNotes_;
  std::string streamAccessToken_;
  int64_t acceptedStreamPort_ = 8787;
  int64_t settingsSendGeneration_ = 0;
  int64_t streamSettingsGeneration_ = 0;
  live::Reconciliation reconciliation_;
  live::RefreshGate incidentsGate_;
  live::RefreshGate sessionsGate_;
  bool lastSessionsFetchOk_ = false;
  bool liveMode_ = false;

  std::string detectedAppName_;
  std::optional<RealtimeDetection::ActivityKind> detectedAppKind_;
  std::optional<RealtimeDetection::Confidence> detectedAppConfidence_;
  std::string detectedAppTransport_;
  bool detectedEndpointConfirmed_ = false;
  std::string detectedEndpointLabel_;
  std::string detectedEndpointHost_;
  uint32_t detectedEndpointPort_ = 0;
  std::optional<std::string> lastRecapNotificationID_;
  std::deque<SessionUpdate> sessionUpdates_;
  bool sessionUpdateRunning_ = false;
  // The newest update, when its send failed; sent again once the link is
  // back and the chain is idle, so a session detected while the service
  // was down still reaches it.
  std::optional<SessionUpdate> failedSessionUpdate_;
  bool resendSessionUpdateOnIdle_ = false;

  std::optional<NetworkContextInfo> networkContext_;
};

}  // namespace app::qt
