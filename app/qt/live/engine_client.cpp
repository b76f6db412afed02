// EngineClient: creation, the live feed, event and link handling, the lists,
// pause and resume, the awaited queries, the logs and the watchdog.
#include "qt/live/engine_client.h"

#include <ctime>

#include "qt/prefs/position_saver.h"

namespace app::qt {

namespace {

const live::Clock& systemClock() {
  static const live::SystemClock clock;
  return clock;
}

live::PreferenceStore& storeOf(EngineClient::Parts& parts) {
  if (!parts.preferences) parts.preferences = std::make_unique<live::MemoryPreferenceStore>();
  return *parts.preferences;
}

// Runs `done` on the main thread unless `context` is gone by then.
template <typename T>
std::function<void(T)> guarded(QObject* context, std::function<void(T)> done) {
  QPointer<QObject> guard(context);
  return [guard, done = std::move(done)](T value) {
    if (guard && done) done(std::move(value));
  };
}

template <typename T>
void deliverNothing(QObject* context, const std::function<void(std::optional<T>)>& done) {
  if (context == nullptr) return;
  QTimer::singleShot(0, context, [done] { done(std::nullopt); });
}

}  // namespace

EngineClient::EngineClient(Parts parts, QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      clock_(parts_.clock ? parts_.clock : &systemClock()),
      defaults_(storeOf(parts_)) {
  if (!parts_.loginItemEnabled) parts_.loginItemEnabled = [] { return false; };
  positionSaver_ = std::make_unique<PositionSaver>(defaults_, parts_.timing.positionSaveDelay);
  // Registers the defaults, reads every key and writes the nine values back.
  prefs_ = live::loadPreferences(defaults_);
  onboardingComplete_ = defaults_.boolValue(live::keys::kOnboardingComplete);
  watchdogTimer_.setInterval(parts_.timing.watchdogPeriod);
  QObject::connect(&watchdogTimer_, &QTimer::timeout, this, &EngineClient::checkForStall);
}

EngineClient::~EngineClient() = default;

void EngineClient::connect() {
  if (liveMode_) return;
  liveMode_ = true;
  emit liveModeChanged();

  // A model made without a socket client runs its sources only: nothing to
  // request, no service to watch.
  if (parts_.makeClient) client_ = parts_.makeClient();
  if (client_) {
    // The client is owned here, so its slots never outlive the model.
    client_->onStatus = [this](const Status& s, bool stale) { onStatus(s, stale); };
    client_->onMeasurement = [this](double ms) { onMeasurement(ms); };
    client_->onIncidents = [this](const std::vector<Incident>& l) { onIncidents(l); };
    client_->onIncidentActivity = [this] { refreshIncidents(); };
    client_->onNetmonEvent = [this](const std::string& line) { onNetmonEvent(line); };
    client_->onLinkChange = [this](link::ConnectionLink l) { onLinkChange(l); };
  }

  if (auto* w = parts_.watcher.get()) {
    w->onTarget = [this](const std::string& label, const std::string& host, uint32_t port) {
      onTarget(label, host, port);
    };
    w->onDetection = [this](const std::optional<RealtimeDetection>& d) { onDetection(d); };
    w->start();
  }
  if (auto* n = parts_.network.get()) {
    n->onChange = [this](const NetworkContextInfo& info) { setNetworkContext(info); };
    n->start();
  }
  // The event thread first, then the reconciliation, without waiting for
  // the link; the watchdog starts before either.
  if (!client_) return;
  QTimer::singleShot(0, this, [this] {
    client_->start();
    refreshDaemonSettings();
  });
  startWatchdog();
}

// ---- events ----

void EngineClient::onStatus(const Status& status, bool isStale) {
  noteLiveTick();
  applyStatus(status, isStale);
}

void EngineClient::onMeasurement(double latencyMs) {
  noteLiveTick();
  pushSample(latencyMs);
}

void EngineClient::onIncidents(const std::vector<Incident>& list) {
  incidents_ = list;
  emit incidentsChanged();
}

void EngineClient::onNetmonEvent(const std::string& line) {
  const auto now = static_cast<std::time_t>(clock_->wallMs() / 1000);
  appendLog(logs::clockText(now) + "  " + line);
}

void EngineClient::noteLiveTick() {
  const auto tick = watchdog_.noteTick(clock_->steadyNow(), link_ == link::ConnectionLink::connected);
  if (tick.reconnect) setLinkQuietly(link::ConnectionLink::connected);
  if (!tick.line.empty()) appendLog(tick.line);
  if (tick.reconnect) {
    // A stalled service answers again: a session update that failed while
    // it was stalled can reach it now.
    resendSessionUpdateOnIdle_ = true;
    resendSessionUpdateIfIdle();
  }
}

void EngineClient::applyStatus(const Status& sent, bool isStale) {
  // Whatever the held status said about the service, this one came from it.
  Status incoming = sent;
  incoming.source = StatusSource::service;
  incoming.sourceReason.clear();

  const uint64_t seq = logs_.debugLog().lastSeq();
  logs_.logStatus(incoming, status_);
  if (logs_.debugLog().lastSeq() != seq) emit debugLogChanged();

  const live::StatusInput in{status_,
                             incoming,
                             isStale,
                             latestUptimeMs_,
                             {mirror_.notifyOnIncident, mirror_.notifyOnRecovery,
                              mirror_.notificationSound},
                             gap_};
  const live::StatusOutcome out = live::applyStatus(in);
  latestUptimeMs_ = incoming.uptimeMs;
  gap_ = out.gap;
  if (out.restarted) {
    // The new service knows neither the network nor the server endpoint.
    pushNetworkContext();
    resendServerTarget();
  }
  for (const auto& n : out.notices) {
    if (notifyTransition) notifyTransition(n.started, n.verdictText, n.sound);
  }
  if (out.replace) {
    status_ = incoming;
    emit statusChanged();
  }
  switch (out.server) {
    case live::StatusOutcome::ServerBuffer::keep: break;
    case live::StatusOutcome::ServerBuffer::append: {
      Sample s = out.serverSample;
      s.ts = clock_->wallMs();
      live::appendSample(serverLatencyBuffer_, s);
      emit serverLatencyBufferChanged();
      break;
    }
    case live::StatusOutcome::ServerBuffer::clear:
      if (!serverLatencyBuffer_.empty()) {
        serverLatencyBuffer_.clear();
        emit serverLatencyBufferChanged();
      }
      break;
  }
}

void EngineClient::pushSample(double latencyMs) {
  live::appendSample(latencyBuffer_, Sample{clock_->wallMs(), latencyMs, status_.displayState()});
  emit latencyBufferChanged();
}

void EngineClient::setLinkQuietly(link::ConnectionLink l) {
  if (link_ == l) return;
  link_ = l;
  emit linkChanged();
  // No status arrives without the link: the last one no longer stands for
  // the network.
  if (l != link::ConnectionLink::connected) {
    if (serviceDownReason_) {
      setStatusSource(StatusSource::serviceDown, *serviceDownReason_);
    } else {
      setStatusSource(StatusSource::connecting, {});
    }
  }
}

void EngineClient::setStatusSource(StatusSource source, const std::string& reason) {
  if (status_.source == source && status_.sourceReason == reason) return;
  status_.source = source;
  status_.sourceReason = reason;
  emit statusChanged();
}

void EngineClient::serviceStopped(const std::string& reason) {
  serviceDownReason_ = reason;
  const bool answering = link_ == link::ConnectionLink::connected && status_.source == StatusSource::service;
  if (!answering) setStatusSource(StatusSource::serviceDown, reason);
}

void EngineClient::serviceStarted() { serviceDownReason_.reset(); }

void EngineClient::onLinkChange(link::ConnectionLink l) {
  using link::ConnectionLink;
  if (l != link_) appendLog("[link: " + std::string(link::linkName(l)) + "]");
  const bool was = link_ == ConnectionLink::connected;
  const bool now = l == ConnectionLink::connected;
  if (now && !was) {
    refreshIncidents();
    refreshSessions();
  }
  gap_ = live::gapAfterLinkChange(gap_, was, now, status_.incidentActive);
  setLinkQuietly(l);
  if (now && !was) {
    // Until one reconciliation succeeds, every connect tries again: a mirror
    // left at its defaults would send them over the stored settings at the
    // next edit. The service keeps the network context, the server target
    // and the realtime session only in memory: a new one needs them again.
    refreshDaemonSettings();
    pushNetworkContext();
    resendServerTarget();
    resendSessionUpdateOnIdle_ = true;
    resendSessionUpdateIfIdle();
  }
}

// ---- lists ----

void EngineClient::refreshIncidents() {
  if (!client_) return;
  if (incidentsGate_.request()) startIncidentsFetch();
}

void EngineClient::startIncidentsFetch() {
  QPointer<EngineClient> self(this);
  client_->fetchIncidents(0, [self](std::optional<std::vector<Incident>> list) {
    if (!self) return;
    // A failed fetch keeps the list shown.
    if (list) {
      self->incidents_ = std::move(*list);
      emit self->incidentsChanged();
    }
    if (self->incidentsGate_.finish()) self->startIncidentsFetch();
  });
}

void EngineClient::refreshSessions() { requestSessions({}); }

void EngineClient::requestSessions(std::function<void()> afterFresh) {
  if (!client_) return;
  if (sessionsGate_.request(std::move(afterFresh))) startSessionsFetch();
}

void EngineClient::startSessionsFetch() {
  QPointer<EngineClient> self(this);
  client_->fetchSessions(0, [self](std::optional<std::vector<SessionSummary>> list) {
    if (!self) return;
    self->lastSessionsFetchOk_ = list.has_value();
    if (list) {
      self->sessions_ = std::move(*list);
      emit self->sessionsChanged();
    }
    if (self->sessionsGate_.finish()) self->startSessionsFetch();
  });
}

// ---- commands ----

void EngineClient::sendCommand(link::Command cmd) {
  if (!client_) return;
  client_->send(std::move(cmd), [](bool) {});
}

void EngineClient::pauseMonitoring() {
  status_.monitoringPaused = true;
  emit statusChanged();
  watchdog_.refreshStallClock(clock_->steadyNow());
  sendCommand(link::command::PauseMonitoring{});
}

void EngineClient::resumeMonitoring() {
  status_.monitoringPaused = false;
  emit statusChanged();
  watchdog_.refreshStallClock(clock_->steadyNow());
  sendCommand(link::command::ResumeMonitoring{});
}

void EngineClient::clearHistory() {
  incidents_.clear();
  emit incidentsChanged();
  if (!client_) return;
  QPointer<EngineClient> self(this);
  client_->send(link::command::ClearHistory{}, [self](bool ok) {
    // The service deleted the sessions too; a list still showing them would
    // open details that no longer exist.
    if (!self || !ok) return;
    self->refreshSessions();
    self->refreshIncidents();
  });
}

// ---- awaited queries ----

void EngineClient::incidentDetail(const std::string& id, QObject* context,
                                  std::function<void(std::optional<IncidentDetail>)> done) {
  if (!client_) return deliverNothing(context, done);
  client_->fetchIncidentDetail(id, guarded(context, std::move(done)));
}

void EngineClient::sessionDetail(const std::string& id, QObject* context,
                                 std::function<void(std::optional<SessionDetail>)> done) {
  if (!client_) return deliverNothing(context, done);
  client_->fetchSessionDetail(id, guarded(context, std::move(done)));
}

void EngineClient::fetchReport(uint32_t windowHours, QObject* context,
                               std::function<void(std::optional<NetworkReport>)> done) {
  if (!client_) return deliverNothing(context, done);
  client_->fetchReport(windowHours, guarded(context, std::move(done)));
}

void EngineClient::exportDiagnostics(QObject* context,
                                     std::function<void(std::optional<std::string>)> done) {
  if (!client_) return deliverNothing(context, done);
  client_->exportDiagnostics(guarded(context, std::move(done)));
}

// ---- logs ----

void EngineClient::appendLog(const std::string& text) {
  if (!logs_.logTick()) return;
  logs_.appendLog(text);
  emit debugLogChanged();
}

void EngineClient::appendDaemonLog(const std::string& text) {
  logs_.appendDaemonLog(text);
  emit daemonLogChanged();
}

void EngineClient::setLogTick(bool on) {
  if (logs_.logTick() == on) return;
  logs_.setLogTick(on);
  emit logTickChanged();
}

void EngineClient::clearDebugLog() {
  logs_.clearDebugLog();
  emit debugLogChanged();
}

void EngineClient::clearDaemonLog() {
  logs_.clearDaemonLog();
  emit daemonLogChanged();
}

// ---- watchdog ----

void EngineClient::startWatchdog() {
  watchdog_.start(clock_->steadyNow());
  watchdogTimer_.start();
}

void EngineClient::checkForStall() {
  if (!liveMode_) return;
  const auto c = watchdog_.check(clock_->steadyNow(), mirror_.pingIntervalMs,
                                 status_.monitoringPaused,
                                 link_ == link::ConnectionLink::connected);
  if (c.markStale) setLinkQuietly(link::ConnectionLink::reconnecting);
  if (!c.line.empty()) appendLog(c.line);
  if (c.restart && restartDaemon) restartDaemon();
}

}  // namespace app::qt
