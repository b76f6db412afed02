// EngineClient: the realtime hand-off (detection, server endpoint, session
// updates and recaps, custom target, lag markers) and the network context.
#include "qt/live/engine_client.h"

#include "core/live/realtime_rules.h"
#include "core/netmon/context_message.h"

namespace app::qt {

// Computed on demand from the custom-target switch and the detected host, so code that changes
// either must compare before and after to know whether to signal.
bool EngineClient::canPinDetectedEndpoint() const {
  return !mirror_.customTargetEnabled && !detectedEndpointHost_.empty();
}

void EngineClient::onTarget(const std::string& label, const std::string& host, uint32_t port) {
  const bool changed = label != detectedEndpointLabel_ || host != detectedEndpointHost_ ||
                       port != detectedEndpointPort_;
  // Read before the fields are overwritten. With the custom target off, a host going from empty to
  // a name turns this from false to true and signals; a new port alone does not.
  const bool couldPin = canPinDetectedEndpoint();
  detectedEndpointLabel_ = label;
  detectedEndpointHost_ = host;
  detectedEndpointPort_ = port;
  if (changed) emit endpointChanged();
  if (couldPin != canPinDetectedEndpoint()) emit canPinDetectedEndpointChanged();
  // Sent whatever the custom-target switch; the empty endpoint clears.
  sendCommand(link::command::SetServerTarget{label, host, port});
}

void EngineClient::resendServerTarget() {
  // With no endpoint held there is nothing to repeat; clearing is sent by onTarget alone.
  if (detectedEndpointHost_.empty()) return;
  sendCommand(link::command::SetServerTarget{detectedEndpointLabel_, detectedEndpointHost_,
                                             detectedEndpointPort_});
}

void EngineClient::onDetection(const std::optional<RealtimeDetection>& d) {
  // Taken before anything changes.
  auto key = live::previousAppKey(sessions_, detectedAppName_, detectedAppKind_.has_value());

  // A lost detection becomes empty values, so the comparison below treats the application's
  // disappearance as a change like any other.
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

  // Without a client the detection is still held and signalled, but no update is queued. With one,
  // an update is queued even when nothing changed.
  if (!client_) return;
  queueSessionUpdate({d, std::move(key)});
}

// Session updates run strictly one after another, each with its send,
// session fetch and recap, in the order the detections arrived.
void EngineClient::queueSessionUpdate(SessionUpdate update) {
  sessionUpdates_.push_back(std::move(update));
  runNextSessionUpdate();
}

void EngineClient::runNextSessionUpdate() {
  // Called after every push and every finished update; the running flag ensures that only one
  // update is under way.
  if (sessionUpdateRunning_ || sessionUpdates_.empty() || !client_) return;
  sessionUpdateRunning_ = true;
  SessionUpdate update = std::move(sessionUpdates_.front());
  sessionUpdates_.pop_front();
  // The endpoint as held now, not when the detection arrived.
  link::command::SetRealtimeSession cmd{update.detection, detectedEndpointLabel_,
                                        detectedEndpointHost_, detectedEndpointPort_};
  // The reply may arrive after this object is gone; the QPointer is then null and the callback
  // does nothing.
  QPointer<EngineClient> self(this);
  client_->send(std::move(cmd), [self, update](bool ok) {
    if (!self) return;
    if (!ok) {
      // Kept with its previous-application key for a later resend. The queue moves on instead of
      // waiting for it.
      self->failedSessionUpdate_ = update;
      self->finishSessionUpdate();
      return;
    }
    // A later success replaces an earlier failure: if update A fails and B then succeeds, A is not
    // sent again.
    self->failedSessionUpdate_.reset();
    // A fetch started after this send, merged with other session refreshes.
    self->requestSessions([self, update] {
      if (!self) return;
      // A recap is looked for only in freshly fetched sessions. When the fetch failed the recap is
      // skipped, but the update still finishes.
      if (self->lastSessionsFetchOk_) {
        auto recap = live::recapCandidate(self->sessions_, update.previousKey, update.detection,
                                          self->lastRecapNotificationID_);
        if (recap) {
          // Recorded even when no callback is set, and handed to the next recapCandidate call.
          self->lastRecapNotificationID_ = recap->id;
          if (self->notifySessionRecap) self->notifySessionRecap(*recap, self->mirror_.notificationSound);
        }
      }
      self->finishSessionUpdate();
    });
  });
}

void EngineClient::finishSessionUpdate() {
  // Must be cleared first, since runNextSessionUpdate returns at once while it is set. Every
  // outcome of an update has to end here, or the queue would stand still.
  sessionUpdateRunning_ = false;
  if (!sessionUpdates_.empty()) {
    runNextSessionUpdate();
  } else {
    resendSessionUpdateIfIdle();
  }
}

void EngineClient::resendSessionUpdateIfIdle() {
  // A resend requested while updates are running stays noted and is taken up when the last one
  // finishes.
  if (!resendSessionUpdateOnIdle_ || sessionUpdateRunning_ || !sessionUpdates_.empty()) return;
  // Cleared before queueing, so an update that fails again is not resent in an endless loop; the
  // next resend needs a new request.
  resendSessionUpdateOnIdle_ = false;
  if (failedSessionUpdate_) queueSessionUpdate(*failedSessionUpdate_);
}

void EngineClient::updateCustomTarget() {
  sendSettings(live::SettingsSection::customTarget,
               link::command::UpdateCustomTarget{live::customTargetSection(mirror_)});
  // With the custom target switched off, the detected endpoint is sent again after the section.
  if (!mirror_.customTargetEnabled) resendServerTarget();
}

void EngineClient::pinDetectedEndpoint() {
  // Checked before the switch is turned on, because canPinDetectedEndpoint is false from then on.
  if (!canPinDetectedEndpoint()) return;
  setCustomTargetEnabled(true);
  setCustomTargetLabel(QString::fromStdString(detectedEndpointLabel_));
  setCustomTargetHost(QString::fromStdString(detectedEndpointHost_));
  // Port 0 stands for no port here and becomes an empty optional; 443 would be passed on as 443.
  setCustomTargetPort(detectedEndpointPort_ == 0 ? std::nullopt
                                                 : std::optional<qint64>(detectedEndpointPort_));
  // Comes last so that the section sent holds the label, host and port just set.
  updateCustomTarget();
}

void EngineClient::markLagNow() {
  // A marker needs something being measured for it, either a custom target or realtime activity,
  // and a client to send it.
  if (!(mirror_.customTargetEnabled || hasRealtimeActivity()) || !client_) return;
  QPointer<EngineClient> self(this);
  client_->send(link::command::MarkLag{"Felt lag"}, [self](bool ok) {
    // The sessions are fetched again only once the service has accepted the marker.
    if (self && ok) self->refreshSessions();
  });
}

// ---- network context ----

void EngineClient::setNetworkContext(const NetworkContextInfo& info) {
  // The comparison governs the signal only; the context is pushed on every report, also an
  // unchanged one.
  const bool changed = networkContext_ != info;
  networkContext_ = info;
  if (changed) emit networkContextChanged();
  pushNetworkContext();
}

void EngineClient::pushNetworkContext() {
  // No message means the held context gives nothing to send, so the service is left as it is.
  if (auto message = netmon::networkContextMessage(networkContext_)) {
    sendCommand(link::command::SetNetworkContext{std::move(*message)});
  }
}

}  // namespace app::qt
