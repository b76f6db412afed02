/*
 * Passes detected endpoints and applications on to the service. An endpoint is sent at once, while
 * a detection becomes a queued update: runNextSessionUpdate sends it, refetches the sessions,
 * looks for a recap, and finishSessionUpdate then starts the next one. An update whose send failed
 * is kept, and resendAfterReconnect has it queued again once the chain is idle. Replies come back
 * through callbacks, so the running flag, the queue and the failed update together carry the state
 * between steps.
 */
#include "qt/live/realtime_session.h"

#include <QPointer>
#include <QString>

#include "core/live/realtime_rules.h"
#include "core/live/service_requests.h"
#include "qt/live/live_status.h"
#include "qt/live/service_settings.h"

namespace app::qt {

RealtimeSession::RealtimeSession(LiveStatus& live, ServiceSettings& settings, QObject* parent)
    : QObject(parent), live_(live), settings_(settings) {
  QObject::connect(&settings_, &ServiceSettings::customTargetEnabledChanged, this,
                   &RealtimeSession::canPinDetectedEndpointChanged);
  // With the custom target off the service measures the detected endpoint
  // again.
  QObject::connect(&settings_, &ServiceSettings::customTargetSent, this, [this] {
    if (!settings_.customTargetEnabled()) resendServerTarget();
  });
}

bool RealtimeSession::canPinDetectedEndpoint() const {
  return !settings_.customTargetEnabled() && !detectedEndpointHost_.empty();
}

void RealtimeSession::sendCommand(link::Command cmd) {
  if (!client_) return;
  live::send(*client_, std::move(cmd), [](bool) {});
}

void RealtimeSession::onTarget(const std::string& label, const std::string& host, uint32_t port) {
  const bool changed = label != detectedEndpointLabel_ || host != detectedEndpointHost_ ||
                       port != detectedEndpointPort_;
  // Read before the fields change, so the pin signal fires only on a real flip: with the custom
  // target off, an empty host becoming set goes from false to true, while a new port alone emits
  // just endpointChanged.
  const bool couldPin = canPinDetectedEndpoint();
  detectedEndpointLabel_ = label;
  detectedEndpointHost_ = host;
  detectedEndpointPort_ = port;
  if (changed) emit endpointChanged();
  if (couldPin != canPinDetectedEndpoint()) emit canPinDetectedEndpointChanged();
  // Sent whatever the custom-target switch; the empty endpoint clears.
  sendCommand(link::command::SetServerTarget{label, host, port});
}

void RealtimeSession::resendServerTarget() {
  // Unlike onTarget, an empty host sends nothing here, so a resend never clears the service's
  // target.
  if (detectedEndpointHost_.empty()) return;
  sendCommand(link::command::SetServerTarget{detectedEndpointLabel_, detectedEndpointHost_,
                                             detectedEndpointPort_});
}

void RealtimeSession::onDetection(const std::optional<RealtimeDetection>& d) {
  // Taken before anything changes.
  auto key = live::previousAppKey(live_.sessions(), detectedAppName_, detectedAppKind_.has_value());

  const std::string name = d ? d->label : std::string();
  const auto kind = d ? std::optional(d->kind) : std::nullopt;
  const auto confidence = d ? std::optional(d->confidence) : std::nullopt;
  const std::string transport = d ? d->transportSummary : std::string();
  const bool confirmed = d ? d->endpointConfirmed : false;
  const bool changed = name != detectedAppName_ || kind != detectedAppKind_ ||
                       confidence != detectedAppConfidence_ ||
                       transport != detectedAppTransport_ ||
                       confirmed != detectedEndpointConfirmed_;
  detectedAppName_ = name;
  detectedAppKind_ = kind;
  detectedAppConfidence_ = confidence;
  detectedAppTransport_ = transport;
  detectedEndpointConfirmed_ = confirmed;
  if (changed) emit detectionChanged();

  if (!client_) return;
  // The key travels with the update, because the detected fields may describe a later application
  // by the time it runs.
  queueSessionUpdate({d, std::move(key)});
}

// Session updates run strictly one after another, each with its send,
// session fetch and recap, in the order the detections arrived.
void RealtimeSession::queueSessionUpdate(SessionUpdate update) {
  sessionUpdates_.push_back(std::move(update));
  runNextSessionUpdate();
}

void RealtimeSession::runNextSessionUpdate() {
  if (sessionUpdateRunning_ || sessionUpdates_.empty() || !client_) return;
  // Raised before the send, so an update queued while this one is in progress waits its turn.
  sessionUpdateRunning_ = true;
  SessionUpdate update = std::move(sessionUpdates_.front());
  sessionUpdates_.pop_front();
  // The endpoint as held now, not when the detection arrived.
  link::command::SetRealtimeSession cmd{update.detection, detectedEndpointLabel_,
                                        detectedEndpointHost_, detectedEndpointPort_};
  // The replies may come after this object is destroyed; the QPointer then reads null and the
  // callbacks return.
  QPointer<RealtimeSession> self(this);
  live::send(*client_, std::move(cmd), [self, update](bool ok) {
    if (!self) return;
    if (!ok) {
      self->failedSessionUpdate_ = update;
      self->finishSessionUpdate();
      return;
    }
    // A later success drops an older failure. If A fails and B succeeds, a reconnect resends
    // nothing; if A succeeds and B fails, B is resent.
    self->failedSessionUpdate_.reset();
    // A fetch started after this send, merged with other session refreshes.
    self->live_.requestSessions([self, update] {
      if (!self) return;
      // A failed fetch skips the recap but still finishes the update, otherwise the queue would
      // stop here.
      if (self->live_.lastSessionsFetchOk()) {
        auto recap = live::recapCandidate(self->live_.sessions(), update.previousKey, update.detection,
                                          self->lastRecapNotificationID_);
        if (recap) {
          // Stored before the callback and even when none is set, so the next recapCandidate call
          // gets this id.
          self->lastRecapNotificationID_ = recap->id;
          if (self->notifySessionRecap) {
            self->notifySessionRecap(*recap, self->settings_.notificationSound());
          }
        }
      }
      self->finishSessionUpdate();
    });
  });
}

void RealtimeSession::finishSessionUpdate() {
  sessionUpdateRunning_ = false;
  // Waiting updates go before a resend, as one that succeeds makes the failed update obsolete.
  if (!sessionUpdates_.empty()) {
    runNextSessionUpdate();
  } else {
    resendSessionUpdateIfIdle();
  }
}

void RealtimeSession::resendAfterReconnect() {
  // Remembered as a flag: if the chain is busy now, finishSessionUpdate tries again when the queue
  // empties.
  resendSessionUpdateOnIdle_ = true;
  resendSessionUpdateIfIdle();
}

void RealtimeSession::resendSessionUpdateIfIdle() {
  if (!resendSessionUpdateOnIdle_ || sessionUpdateRunning_ || !sessionUpdates_.empty()) return;
  // Cleared before queueing, so a resend that fails again waits for the next reconnect instead of
  // looping.
  resendSessionUpdateOnIdle_ = false;
  if (failedSessionUpdate_) queueSessionUpdate(*failedSessionUpdate_);
}

void RealtimeSession::pinDetectedEndpoint() {
  if (!canPinDetectedEndpoint()) return;
  settings_.setCustomTargetEnabled(true);
  settings_.setCustomTargetLabel(QString::fromStdString(detectedEndpointLabel_));
  settings_.setCustomTargetHost(QString::fromStdString(detectedEndpointHost_));
  // Port 0 means no port is known and becomes an empty setting; 3074 is passed on as it is.
  settings_.setCustomTargetPort(detectedEndpointPort_ == 0 ? std::nullopt
                                                           : std::optional<qint64>(detectedEndpointPort_));
  settings_.updateCustomTarget();
}

void RealtimeSession::markLagNow() {
  // A marker needs a custom target or a detected application, and the sessions are refreshed only
  // if its send succeeded.
  if (!(settings_.customTargetEnabled() || hasRealtimeActivity()) || !client_) return;
  QPointer<RealtimeSession> self(this);
  live::send(*client_, link::command::MarkLag{"Felt lag"}, [self](bool ok) {
    if (self && ok) self->live_.refreshSessions();
  });
}

}  // namespace app::qt
