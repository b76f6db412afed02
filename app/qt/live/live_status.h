// LiveStatus: what the service says about the network now. The link, the
// last status and where it came from, the incident and session lists, the
// two latency buffers, pause and resume, the awaited queries, and the
// watchdog that notices a service gone quiet. It carries out the Qt-free
// rules of live/ (status_rules.h, watchdog.h, refresh_gate.h) on the main
// thread.
//
// It reads the notification switches and the probe interval from the
// settings mirror and writes its Metrics lines to the diagnostic log. What
// the other parts of the engine must do when the service comes back (send
// the network context, the server target and the realtime session again)
// goes through the callback slots below, filled by the engine; an empty
// slot does nothing. Without a service client every request does nothing
// and an awaited query answers nothing.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/appmodel/types.h"
#include "core/link/event_connection.h"
#include "core/link/requests.h"
#include "core/live/clock.h"
#include "core/live/list_interest.h"
#include "core/live/refresh_gate.h"
#include "core/live/service_client.h"
#include "core/live/status_rules.h"
#include "core/live/watchdog.h"

namespace app::qt {

class DiagnosticLog;
class ServiceSettings;

class LiveStatus : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool liveMode READ liveMode NOTIFY liveModeChanged)

 public:
  // Every reference must outlive this object. Once started, the watchdog
  // checks every `watchdogPeriod` while a stall is under way, and while
  // statuses flow only once its limit could be reached.
  LiveStatus(const live::Clock& clock, const ServiceSettings& settings, DiagnosticLog& log,
             std::chrono::milliseconds watchdogPeriod, QObject* parent = nullptr);

  // ---- callback slots, filled by the engine ----
  // A status shows a service that started again (its uptime went back).
  std::function<void()> serviceRestarted;
  // The link is up again after it was lost.
  std::function<void()> linkRegained;
  // Statuses arrive again after the watchdog marked the link stale.
  std::function<void()> ticksResumed;
  std::function<void(bool started, const std::string& verdict, bool sound)> notifyTransition;
  // The watchdog gave up on a quiet service.
  std::function<void()> restartService;

  // Goes live (liveModeChanged) with `client`, which may be null, and takes
  // over its event slots; the engine calls it once. The client must outlive
  // this object.
  void begin(live::ServiceClient* client);
  void startWatchdog();
  bool liveMode() const { return liveMode_; }
  // The engine's clock: views read "now" from it, so a fixture's time is
  // theirs too.
  const live::Clock& clock() const { return clock_; }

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
  // Fetches the incident list now. Incident activity on the event stream
  // fetches it only while a view shows it (watchIncidents); a view that
  // comes later fetches it if anything changed meanwhile.
  void refreshIncidents();
  // A view that shows the incident list starts (true) or stops (false)
  // showing it; calls must balance.
  void watchIncidents(bool shown);
  // watchIncidents for `view` while it is on screen, starting from
  // `shownNow`, until it is destroyed.
  void watchIncidentsWhileShown(QObject* view, bool shownNow);
  void refreshSessions();
  // A session fetch that starts after this call (merged with the others);
  // `afterFresh` runs once it has finished, whether it succeeded or not
  // (lastSessionsFetchOk says).
  void requestSessions(std::function<void()> afterFresh);
  bool lastSessionsFetchOk() const { return lastSessionsFetchOk_; }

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

  // One watchdog check.
  void checkForStall();
  // The watchdog's timer: one check, and the timer armed for the next
  // check that can decide anything (see armWatchdog).
  void watchdogDue();
  // How long the watchdog's timer waits now (for tests).
  std::chrono::milliseconds watchdogWait() const { return watchdogTimer_.intervalAsDuration(); }

 signals:
  void liveModeChanged();
  void linkChanged();
  void statusChanged();
  void incidentsChanged();
  void sessionsChanged();
  void latencyBufferChanged();
  void serverLatencyBufferChanged();

 private:
  void onStatus(const Status& status, bool isStale);
  void onMeasurement(double latencyMs);
  void onNetmonEvent(const std::string& line);
  void onLinkChange(link::ConnectionLink l);
  void noteLiveTick();
  void applyStatus(const Status& status, bool isStale);
  void pushSample(double latencyMs);
  void setLinkQuietly(link::ConnectionLink l);
  // What the held status stands for, once no status can arrive.
  void setStatusSource(StatusSource source, const std::string& reason);
  void sendCommand(link::Command cmd);
  void armWatchdog();
  void incidentActivity();
  void startIncidentsFetch();
  void startSessionsFetch();

  const live::Clock& clock_;
  const ServiceSettings& settings_;
  DiagnosticLog& log_;
  live::ServiceClient* client_ = nullptr;
  QTimer watchdogTimer_;
  std::chrono::milliseconds watchdogPeriod_;
  live::Watchdog watchdog_;

  link::ConnectionLink link_ = link::ConnectionLink::connected;
  Status status_ = Status::initial();
  uint64_t latestUptimeMs_ = 0;
  // A status has come from a service since the model was made.
  bool hadStatus_ = false;
  // Why the service last stopped, until a new one is launched.
  std::optional<std::string> serviceDownReason_;
  live::GapState gap_;
  std::vector<Incident> incidents_;
  std::vector<SessionSummary> sessions_;
  std::deque<Sample> latencyBuffer_;
  std::deque<Sample> serverLatencyBuffer_;
  live::RefreshGate incidentsGate_;
  live::ListInterest incidentsInterest_;
  live::RefreshGate sessionsGate_;
  bool lastSessionsFetchOk_ = false;
  bool liveMode_ = false;
};

}  // namespace app::qt
