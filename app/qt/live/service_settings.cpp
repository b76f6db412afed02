/*
 * Keeps an in-memory mirror of the service's settings, sends it one section at a time and merges
 * what the service reports back. Edits, answers and fetched configurations all reach the mirror
 * through setMirror, which emits the change signals. Answers and fetches also update stored_, the
 * last state the service is known to hold, which is the basis for putting back a value that was
 * not saved. A send counter links the two paths, so that a configuration fetched before an edit
 * was sent can be recognised as outdated. Callbacks hold a QPointer, because an answer may arrive
 * after this object is gone.
 */
#include "qt/live/service_settings.h"

#include <QPointer>
#include <QTimer>

#include "core/live/service_requests.h"
#include "qt/live/assign.h"
#include "qt/live/diagnostic_log.h"

namespace app::qt {

ServiceSettings::ServiceSettings(DiagnosticLog& log, std::function<bool()> loginItemEnabled,
                                 std::chrono::milliseconds reconcileRetry, QObject* parent)
    : QObject(parent),
      log_(log),
      loginItemEnabled_(std::move(loginItemEnabled)),
      reconcileRetry_(reconcileRetry) {
  // Tests the member, since the parameter has been moved from. Calling an empty std::function
  // throws, and updateGeneralSettings calls this one without a check.
  if (!loginItemEnabled_) loginItemEnabled_ = [] { return false; };
}

// ---- mirror ----

void ServiceSettings::setMirror(const live::SettingsMirror& next) {
  // The whole mirror is replaced before the first signal, so a slot that reads several settings
  // sees the new set and not a mix. n refers to mirror_ itself: if a slot calls a setter, the
  // comparisons after it see that value.
  const live::SettingsMirror old = mirror_;
  mirror_ = next;
  const auto& n = mirror_;
  if (old.pingIntervalMs != n.pingIntervalMs) emit pingIntervalMsChanged();
  if (old.lossThresholdPct != n.lossThresholdPct) emit lossThresholdPctChanged();
  if (old.latencyThresholdMs != n.latencyThresholdMs) emit latencyThresholdMsChanged();
  if (old.jitterThresholdMs != n.jitterThresholdMs) emit jitterThresholdMsChanged();
  if (old.primaryTargetHost != n.primaryTargetHost) emit primaryTargetHostChanged();
  if (old.notifyOnIncident != n.notifyOnIncident) emit notifyOnIncidentChanged();
  if (old.notifyOnRecovery != n.notifyOnRecovery) emit notifyOnRecoveryChanged();
  if (old.notificationSound != n.notificationSound) emit notificationSoundChanged();
  if (old.startMonitoringOnLaunch != n.startMonitoringOnLaunch) emit startMonitoringOnLaunchChanged();
  if (old.retentionHours != n.retentionHours) emit retentionHoursChanged();
  if (old.customTargetEnabled != n.customTargetEnabled) emit customTargetEnabledChanged();
  if (old.customTargetLabel != n.customTargetLabel) emit customTargetLabelChanged();
  if (old.customTargetHost != n.customTargetHost) emit customTargetHostChanged();
  if (old.customTargetPort != n.customTargetPort) emit customTargetPortChanged();
  if (old.streamEnabled != n.streamEnabled) emit streamEnabledChanged();
  if (old.streamPort != n.streamPort) emit streamPortChanged();
}

// A setter changes one field in a copy and hands it to setMirror, so setting an equal value emits
// nothing. It neither sends nor checks the range: a stream port of 80 stays 80 until
// updateStreamSettings clamps it. The convert argument is an expression that uses the parameter v.
#define KV_MIRROR_SETTER(Name, field, Type, convert)   \
  void ServiceSettings::set##Name(Type v) {            \
    live::SettingsMirror next = mirror_;               \
    next.field = convert;                              \
    setMirror(next);                                   \
  }

KV_MIRROR_SETTER(PingIntervalMs, pingIntervalMs, double, v)
KV_MIRROR_SETTER(LossThresholdPct, lossThresholdPct, double, v)
KV_MIRROR_SETTER(LatencyThresholdMs, latencyThresholdMs, double, v)
KV_MIRROR_SETTER(JitterThresholdMs, jitterThresholdMs, double, v)
KV_MIRROR_SETTER(PrimaryTargetHost, primaryTargetHost, const QString&, v.toStdString())
KV_MIRROR_SETTER(NotifyOnIncident, notifyOnIncident, bool, v)
KV_MIRROR_SETTER(NotifyOnRecovery, notifyOnRecovery, bool, v)
KV_MIRROR_SETTER(NotificationSound, notificationSound, bool, v)
KV_MIRROR_SETTER(StartMonitoringOnLaunch, startMonitoringOnLaunch, bool, v)
KV_MIRROR_SETTER(RetentionHours, retentionHours, qint64, v)
KV_MIRROR_SETTER(CustomTargetEnabled, customTargetEnabled, bool, v)
KV_MIRROR_SETTER(CustomTargetLabel, customTargetLabel, const QString&, v.toStdString())
KV_MIRROR_SETTER(CustomTargetHost, customTargetHost, const QString&, v.toStdString())
KV_MIRROR_SETTER(CustomTargetPort, customTargetPort, std::optional<qint64>, v)
KV_MIRROR_SETTER(StreamEnabled, streamEnabled, bool, v)
KV_MIRROR_SETTER(StreamPort, streamPort, qint64, v)
#undef KV_MIRROR_SETTER

// ---- section sends ----

void ServiceSettings::updateMonitoring() {
  // The section is built from the mirror at this moment, so edits must be set before the call.
  sendSettings(live::SettingsSection::monitoring,
               link::command::UpdateMonitoring{live::monitoringSection(mirror_)});
}

void ServiceSettings::updateNotificationSettings() {
  sendSettings(live::SettingsSection::notifications,
               link::command::UpdateNotifications{live::notificationSection(mirror_)});
}

void ServiceSettings::updateLogSettings() {
  sendSettings(live::SettingsSection::logs, link::command::UpdateLogs{live::logsSection(mirror_)});
}

void ServiceSettings::updateGeneralSettings() {
  // The login item state is not part of the mirror; it is asked for afresh at each send.
  sendSettings(live::SettingsSection::general,
               link::command::UpdateGeneral{live::generalSection(mirror_, loginItemEnabled_())});
}

void ServiceSettings::updateCustomTarget() {
  sendSettings(live::SettingsSection::customTarget,
               link::command::UpdateCustomTarget{live::customTargetSection(mirror_)});
  // Emitted after the section was handed over, so commands sent by a listener follow it. It does
  // not wait for the answer and also fires without a client.
  emit customTargetSent();
}

void ServiceSettings::updateStreamSettings() {
  // Written back every time, also when unchanged.
  setStreamPort(live::clampedStreamPort(mirror_.streamPort));
  // Built after the clamp, so the section carries the clamped port: 80 has become 8787, and 70000
  // has become 65535.
  auto section = live::streamSection(mirror_);
  const int64_t generation = ++streamSettingsGeneration_;
  // Read before the section is moved away below. It stands in when the answer names no port.
  const int64_t port = section.port();
  QPointer<ServiceSettings> self(this);
  sendSettings(live::SettingsSection::stream, link::command::UpdateStream{std::move(section)},
               [self, generation, port](const live::SettingsReply& reply) {
                 // A refused or unanswered send ends here, with the accepted port unchanged and no
                 // restart.
                 if (!self || reply.kind != live::SettingsReply::Kind::stored) return;
                 // The port the service holds is the one its endpoint takes.
                 const bool told = reply.config && reply.config->has_stream() && reply.config->stream().port() != 0;
                 // Done before the generation check, because an overtaken change was stored as
                 // well. With 9100 and 65535 sent quickly as generations 1 and 2, the first answer
                 // updates the accepted port but finds 2 and stops; the second also restarts.
                 self->setAcceptedStreamPort(told ? reply.config->stream().port() : port);
                 // The endpoint is set up only when the service starts. Of
                 // several quick changes only the latest accepted one
                 // restarts it.
                 if (self->streamSettingsGeneration_ != generation) return;
                 if (self->restartService) self->restartService();
               });
}

void ServiceSettings::sendSettings(live::SettingsSection section, link::Command cmd,
                                   std::function<void(const live::SettingsReply&)> after) {
  // Raised even when there is no client, and before the request goes out. A configuration fetch
  // already under way compares its own number with this one when it is answered.
  ++settingsSendGeneration_;
  // The section's old lines go: they spoke of the values replaced now.
  bool cleared = false;
  // erase returns the next element, so the iterator is advanced only when the entry stays.
  for (auto it = settingNotes_.begin(); it != settingNotes_.end();) {
    if (live::sectionOf(it->first) == section) {
      it = settingNotes_.erase(it);
      cleared = true;
    } else {
      ++it;
    }
  }
  if (cleared) emit settingNotesChanged();
  // Placed after the notes were cleared, so they go even when nothing can be sent.
  if (!client_) return;
  QPointer<ServiceSettings> self(this);
  // The user may edit on while the request is in flight. The answer is judged against both this
  // snapshot and the mirror as it is by then.
  const live::SettingsMirror sent = mirror_;
  live::updateSettings(*client_, std::move(cmd),
                       [self, section, sent, after = std::move(after)](live::SettingsReply reply) {
                         if (!self) return;
                         // Runs before `after`, which therefore finds the mirror and the notes
                         // already brought up to date.
                         self->onSettingsReply(section, sent, reply);
                         if (after) after(reply);
                       });
}

void ServiceSettings::onSettingsReply(live::SettingsSection section, const live::SettingsMirror& sent,
                                      const live::SettingsReply& reply) {
  // The line under the control says it in the user's words; the service's
  // own goes to the Metrics feed.
  if (reply.kind == live::SettingsReply::Kind::refused)
    log_.append("[settings] update refused: " + reply.error);
  // Must come before applySettingsAnswer, which takes stored_ as the known state. The answer is
  // laid over what was known, so a field it leaves open keeps its earlier value.
  if (reply.kind == live::SettingsReply::Kind::stored && reply.config) {
    live::SettingsMirror stored = stored_.value_or(live::SettingsMirror{});
    live::applyDaemonConfig(stored, *reply.config);
    stored_ = stored;
  }
  // With 443 stored and 8443 sent, a refusal puts 443 back into the mirror and yields a note with
  // the service's reason.
  const live::AnswerOutcome out = live::applySettingsAnswer(section, sent, mirror_, reply, stored_);
  setMirror(out.mirror);
  // Nothing is erased here, since old notes went at the send. Notes of other sections stay as
  // well.
  if (out.notes.empty()) return;
  for (const auto& [field, note] : out.notes) settingNotes_[field] = note;
  emit settingNotesChanged();
}

std::string ServiceSettings::settingNote(live::SettingField field) const {
  // Uses find because operator[] would insert an empty note, and is not available on a const map.
  auto it = settingNotes_.find(field);
  return it == settingNotes_.end() ? std::string() : it->second;
}

// ---- reconciliation ----

void ServiceSettings::reconcile() {
  if (!client_) return;
  // arm() decides whether a new round starts; after a success, later connects fetch nothing.
  if (reconciliation_.arm()) reconcileAttempt();
}

void ServiceSettings::reconcileAttempt() {
  // Taken anew for each attempt. If an edit is sent before the answer arrives, the numbers differ
  // and the fetched values are dropped in favour of another attempt.
  const int64_t generation = settingsSendGeneration_;
  QPointer<ServiceSettings> self(this);
  live::fetchConfig(*client_, [self, generation](std::optional<korvanelle::v1::Config> config) {
    if (!self) return;
    using Next = live::Reconciliation::Next;
    switch (self->reconciliation_.fetched(config.has_value(), generation,
                                          self->settingsSendGeneration_)) {
      case Next::apply:
        self->applyDaemonConfig(*config);
        // Called after the values were applied, so the engine reads the reconciled mirror.
        if (self->reconciled) self->reconciled();
        break;
      case Next::retry:
        // Passing the object as context makes Qt drop the timer when the object is destroyed,
        // which is why the inner lambda can use a plain pointer.
        QTimer::singleShot(self->reconcileRetry_, self.data(),
                           [s = self.data()] { s->reconcileAttempt(); });
        break;
      case Next::gaveUp:
        // Ends this round only; a later reconcile() can start another.
        self->log_.append(live::kReconcileFailedLine);
        break;
    }
  });
}

void ServiceSettings::applyDaemonConfig(const korvanelle::v1::Config& config) {
  live::SettingsMirror stored = stored_.value_or(live::SettingsMirror{});
  live::applyDaemonConfig(stored, config);
  stored_ = stored;
  // The configuration is laid over the mirror separately and not copied from stored_, so fields it
  // does not carry keep what the user has typed.
  live::SettingsMirror next = mirror_;
  live::applyDaemonConfig(next, config);
  setMirror(next);
  // A port of 0 counts as 8787 here, whereas the answer to a stream send falls back to the port
  // that was sent. Without a stream section the accepted port stays.
  if (config.has_stream()) setAcceptedStreamPort(config.stream().port() == 0 ? 8787 : config.stream().port());
}

void ServiceSettings::setAcceptedStreamPort(int64_t port) {
  // An unchanged port emits nothing. The signal covers both overlay addresses, as both contain the
  // port.
  if (!assign(acceptedStreamPort_, port)) return;
  emit streamOverlayChanged();
}

// ---- stream access ----

void ServiceSettings::setStreamAccessToken(const std::string& token) {
  if (!assign(streamAccessToken_, token)) return;
  emit streamAccessTokenChanged();
  // The full overlay address and its ready flag depend on the token, so they need their own signal
  // besides the token's.
  emit streamOverlayChanged();
}

QString ServiceSettings::streamOverlayDisplayURL() const {
  // Built from the port alone; the token appears only in streamOverlayURL.
  return QString::fromStdString(live::streamOverlayDisplayURL(acceptedStreamPort_));
}

QString ServiceSettings::streamOverlayURL() const {
  return QString::fromStdString(live::streamOverlayURL(acceptedStreamPort_, streamAccessToken_));
}

}  // namespace app::qt
