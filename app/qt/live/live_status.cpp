/*
 * Holds the live state the views read: events from the client change it, signals announce the
 * change, and user actions go back as commands. begin() connects the events; before that, nothing
 * is sent. A status or measurement first passes noteLiveTick, which feeds the watchdog and can
 * restore a stale link, and only then reaches the status or a buffer. List fetches run through
 * gates, so a request made during a fetch leads to another one afterwards. The watchdog timer
 * fires once per arming and is armed again after each check.
 */
#include "qt/live/live_status.h"

#include <QPointer>

#include <ctime>

#include "core/live/service_requests.h"
#include "core/logs/log_feed.h"
#include "qt/live/diagnostic_log.h"
#include "qt/live/service_settings.h"
#include "qt/live/shown_watch.h"

namespace app::qt {

namespace {

// Runs `done` on the main thread unless `context` is gone by then.
template <typename T>
std::function<void(T)> guarded(QObject* context, std::function<void(T)> done) {
  // The answer can come after the view that asked is gone; QPointer then reads as null and the
  // value is dropped. A null context drops it too.
  QPointer<QObject> guard(context);
  return [guard, done = std::move(done)](T value) {
    if (guard && done) done(std::move(value));
  };
}

template <typename T>
void deliverNothing(QObject* context, const std::function<void(std::optional<T>)>& done) {
  if (context == nullptr) return;
  // Even with zero delay `done` runs from the event loop, after the caller has returned. Qt drops
  // the call if the context is destroyed first.
  QTimer::singleShot(0, context, [done] { done(std::nullopt); });
}

}  // namespace

LiveStatus::LiveStatus(const live::Clock& clock, const ServiceSettings& settings, DiagnosticLog& log,
                       std::chrono::milliseconds watchdogPeriod, QObject* parent)
    : QObject(parent), clock_(clock), settings_(settings), log_(log), watchdogPeriod_(watchdogPeriod) {
  watchdogTimer_.setSingleShot(true);
  watchdogTimer_.setInterval(watchdogPeriod);
  QObject::connect(&watchdogTimer_, &QTimer::timeout, this, &LiveStatus::watchdogDue);
}

void LiveStatus::begin(live::ServiceClient* client) {
  liveMode_ = true;
  emit liveModeChanged();
  client_ = client;
  if (!client_) return;
  // The engine owns the client and this object alike, so these slots never
  // outlive it.
  client_->onStatus = [this](const Status& s, bool stale) { onStatus(s, stale); };
  client_->onMeasurement = [this](double ms) { onMeasurement(ms); };
  client_->onIncidents = [this](const std::vector<Incident>& l) {
    incidentsInterest_.fetching();
    incidents_ = l;
    emit incidentsChanged();
  };
  client_->onIncidentActivity = [this] { incidentActivity(); };
  client_->onNetmonEvent = [this](const std::string& line) { onNetmonEvent(line); };
  client_->onLinkChange = [this](link::ConnectionLink l) { onLinkChange(l); };
}

// ---- events ----

void LiveStatus::onStatus(const Status& status, bool isStale) {
  // The tick comes first, so a link marked stale is connected again before the status is applied.
  noteLiveTick();
  applyStatus(status, isStale);
}

void LiveStatus::onMeasurement(double latencyMs) {
  noteLiveTick();
  pushSample(latencyMs);
  log_.logTick(latencyMs, status_, clock_.wallMs());
}

void LiveStatus::onNetmonEvent(const std::string& line) {
  // Milliseconds become whole seconds: 1,500 gives 1. This event is no live tick, so it does not
  // hold off the watchdog.
  const auto now = static_cast<std::time_t>(clock_.wallMs() / 1000);
  log_.append(logs::clockText(now) + "  " + line);
}

void LiveStatus::noteLiveTick() {
  const auto tick = watchdog_.noteTick(clock_.steadyNow(), link_ == link::ConnectionLink::connected);
  // Not onLinkChange: a recovery seen by the watchdog writes no link line, refreshes no list and
  // calls ticksResumed below instead of linkRegained.
  if (tick.reconnect) setLinkQuietly(link::ConnectionLink::connected);
  if (!tick.line.empty()) log_.append(tick.line);
  // A stalled service answers again: what failed to reach it while it was
  // stalled can reach it now.
  if (tick.reconnect && ticksResumed) ticksResumed();
}

void LiveStatus::applyStatus(const Status& sent, bool isStale) {
  // Whatever the held status said about the service, this one came from it.
  Status incoming = sent;
  incoming.source = StatusSource::service;
  incoming.sourceReason.clear();

  // Must run before status_ is replaced, since it is given both the new and the held status.
  log_.logStatus(incoming, status_);

  const live::SettingsMirror& mirror = settings_.mirror();
  const live::StatusInput in{
      status_,
      incoming,
      isStale,
      latestUptimeMs_,
      {mirror.notifyOnIncident, mirror.notifyOnRecovery, mirror.notificationSound},
      gap_,
      !hadStatus_};
  const live::StatusOutcome out = live::applyStatus(in);
  // Updated only after the rules have used the old value, and also when the status is not held.
  // With 60,000 held and a display-equal 61,000 skipped, a following 2,000 is judged against
  // 61,000.
  latestUptimeMs_ = incoming.uptimeMs;
  hadStatus_ = true;
  gap_ = out.gap;
  // The new service knows neither the network nor the server endpoint.
  if (out.restarted && serviceRestarted) serviceRestarted();
  // Like the restart callback above, the notices go out before the status is replaced, so status()
  // still gives the earlier one inside them.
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
      s.ts = clock_.wallMs();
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

void LiveStatus::pushSample(double latencyMs) {
  live::appendSample(latencyBuffer_, Sample{clock_.wallMs(), latencyMs, status_.displayState()});
  emit latencyBufferChanged();
}

void LiveStatus::setLinkQuietly(link::ConnectionLink l) {
  if (link_ == l) return;
  // Regaining the link leaves the status source alone: it turns to service when applyStatus holds
  // the next status.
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

void LiveStatus::setStatusSource(StatusSource source, const std::string& reason) {
  if (status_.source == source && status_.sourceReason == reason) return;
  status_.source = source;
  status_.sourceReason = reason;
  emit statusChanged();
}

void LiveStatus::serviceStopped(const std::string& reason) {
  serviceDownReason_ = reason;
  // link_ starts as connected before any status has come, so the link alone does not show that a
  // service answers.
  const bool answering = link_ == link::ConnectionLink::connected && status_.source == StatusSource::service;
  if (!answering) setStatusSource(StatusSource::serviceDown, reason);
}

void LiveStatus::serviceStarted() { serviceDownReason_.reset(); }

void LiveStatus::onLinkChange(link::ConnectionLink l) {
  using link::ConnectionLink;
  if (l != link_) log_.append("[link: " + std::string(link::linkName(l)) + "]");
  // Read before setLinkQuietly overwrites link_. As link_ starts as connected, a first report of
  // connected is no regain: nothing is fetched and linkRegained is not called.
  const bool was = link_ == ConnectionLink::connected;
  const bool now = l == ConnectionLink::connected;
  if (now && !was) {
    refreshIncidents();
    refreshSessions();
  }
  gap_ = live::gapAfterLinkChange(gap_, was, now, status_.incidentActive);
  // Set before linkRegained runs, so that callback finds link() connected.
  setLinkQuietly(l);
  // The service keeps the network context, the server target and the
  // realtime session only in memory, and a reconciliation that has not
  // succeeded yet tries again: a new service needs them all.
  if (now && !was && linkRegained) linkRegained();
}

// ---- lists ----

void LiveStatus::refreshIncidents() {
  if (!client_) return;
  if (incidentsGate_.request()) startIncidentsFetch();
}

void LiveStatus::incidentActivity() {
  if (incidentsInterest_.changed()) refreshIncidents();
}

void LiveStatus::watchIncidents(bool shown) {
  if (!shown) return incidentsInterest_.unwatch();
  if (incidentsInterest_.watch()) refreshIncidents();
}

void LiveStatus::watchIncidentsWhileShown(QObject* view, bool shownNow) {
  QPointer<LiveStatus> self(this);
  ShownWatch::attach(view, shownNow, [self](bool shown) {
    if (self) self->watchIncidents(shown);
  });
}

void LiveStatus::startIncidentsFetch() {
  // Told before the request goes out, so activity during the fetch counts as newer than the list
  // it brings.
  incidentsInterest_.fetching();
  QPointer<LiveStatus> self(this);
  live::fetchIncidents(*client_, 0, [self](std::optional<std::vector<Incident>> list) {
    if (!self) return;
    if (list) {
      self->incidents_ = std::move(*list);
      emit self->incidentsChanged();
    } else {
      // A failed fetch keeps the list shown, behind the service.
      self->incidentsInterest_.failed();
    }
    // Must run on success and failure alike, or the gate would go on waiting for this fetch. A yes
    // means the list is wanted again, and it is fetched once more.
    if (self->incidentsGate_.finish()) self->startIncidentsFetch();
  });
}

void LiveStatus::refreshSessions() { requestSessions({}); }

void LiveStatus::requestSessions(std::function<void()> afterFresh) {
  // Without a client `afterFresh` is dropped, not called.
  if (!client_) return;
  if (sessionsGate_.request(std::move(afterFresh))) startSessionsFetch();
}

void LiveStatus::startSessionsFetch() {
  QPointer<LiveStatus> self(this);
  live::fetchSessions(*client_, 0, [self](std::optional<std::vector<SessionSummary>> list) {
    if (!self) return;
    // Set before finish(), since waiting callbacks read lastSessionsFetchOk. The list is replaced
    // before it as well, so they see the fetched sessions.
    self->lastSessionsFetchOk_ = list.has_value();
    if (list) {
      self->sessions_ = std::move(*list);
      emit self->sessionsChanged();
    }
    if (self->sessionsGate_.finish()) self->startSessionsFetch();
  });
}

// ---- commands ----

void LiveStatus::sendCommand(link::Command cmd) {
  if (!client_) return;
  live::send(*client_, std::move(cmd), [](bool) {});
}

void LiveStatus::pauseMonitoring() {
  status_.monitoringPaused = true;
  emit statusChanged();
  watchdog_.refreshStallClock(clock_.steadyNow());
  sendCommand(link::command::PauseMonitoring{});
}

void LiveStatus::resumeMonitoring() {
  status_.monitoringPaused = false;
  emit statusChanged();
  // A paused service may have been quiet for long; without this the next check could take that
  // time for a stall.
  watchdog_.refreshStallClock(clock_.steadyNow());
  sendCommand(link::command::ResumeMonitoring{});
}

void LiveStatus::clearHistory() {
  incidents_.clear();
  emit incidentsChanged();
  if (!client_) return;
  QPointer<LiveStatus> self(this);
  live::send(*client_, link::command::ClearHistory{}, [self](bool ok) {
    // The service deleted the sessions too; a list still showing them would
    // open details that no longer exist.
    if (!self || !ok) return;
    self->refreshSessions();
    self->refreshIncidents();
  });
}

// ---- awaited queries ----

void LiveStatus::incidentDetail(const std::string& id, QObject* context,
                                std::function<void(std::optional<IncidentDetail>)> done) {
  if (!client_) return deliverNothing(context, done);
  // With or without a client, the answer is dropped once the context is gone, so a view can pass
  // itself as context and capture itself in `done`. The three queries below work the same way.
  live::fetchIncidentDetail(*client_, id, guarded(context, std::move(done)));
}

void LiveStatus::sessionDetail(const std::string& id, QObject* context,
                               std::function<void(std::optional<SessionDetail>)> done) {
  if (!client_) return deliverNothing(context, done);
  live::fetchSessionDetail(*client_, id, guarded(context, std::move(done)));
}

void LiveStatus::fetchReport(uint32_t windowHours, QObject* context,
                             std::function<void(std::optional<NetworkReport>)> done) {
  if (!client_) return deliverNothing(context, done);
  live::fetchReport(*client_, windowHours, guarded(context, std::move(done)));
}

void LiveStatus::exportDiagnostics(QObject* context,
                                   std::function<void(std::optional<std::string>)> done) {
  if (!client_) return deliverNothing(context, done);
  live::exportDiagnostics(*client_, guarded(context, std::move(done)));
}

// ---- watchdog ----

void LiveStatus::startWatchdog() {
  // Quiet time counts from here, so this must come before armWatchdog, which works out the first
  // wait from it.
  watchdog_.start(clock_.steadyNow());
  armWatchdog();
}

void LiveStatus::watchdogDue() {
  checkForStall();
  armWatchdog();
}

// A check every period woke the application every 2 s for nothing while
// statuses flowed: the timer waits until the stale limit of the last tick
// instead, and no longer than the shortest limit any probe interval gives
// (an interval changed meanwhile is read at that check).
void LiveStatus::armWatchdog() {
  // Rounded up, because a timer set to 1,999 ms for a limit at 1,999.4 ms would wake just before
  // anything could be decided.
  const auto quiet = std::chrono::ceil<std::chrono::milliseconds>(
      watchdog_.quietFor(clock_.steadyNow(), settings_.pingIntervalMs(), status_.monitoringPaused));
  const auto longest = std::chrono::ceil<std::chrono::milliseconds>(live::staleAfter(0));
  // With a period of 2,000 ms and a longest wait of 5,000, a quiet time of 8,000 gives 5,000 and
  // one of 300 gives 2,000. The period is applied last, so it wins even if the longest wait is
  // shorter.
  watchdogTimer_.start(std::max(watchdogPeriod_, std::min(quiet, longest)));
}

void LiveStatus::checkForStall() {
  if (!liveMode_) return;
  const auto c = watchdog_.check(clock_.steadyNow(), settings_.pingIntervalMs(),
                                 status_.monitoringPaused,
                                 link_ == link::ConnectionLink::connected);
  // Leaving connected also moves the status source off service, so views can tell that the last
  // values no longer stand for the network.
  if (c.markStale) setLinkQuietly(link::ConnectionLink::reconnecting);
  if (!c.line.empty()) log_.append(c.line);
  // Asked for last, when the link and the log already show the stall.
  if (c.restart && restartService) restartService();
}

}  // namespace app::qt
