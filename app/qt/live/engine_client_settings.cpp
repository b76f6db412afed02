// EngineClient: the mirror of the service settings, the section sends, the
// reconciliation, the stream settings, and the application's preferences.
#include "qt/live/engine_client.h"

#include "qt/prefs/position_saver.h"

namespace app::qt {

namespace {
// Tells whether the field changed, which decides about the signals below. A NaN double never
// equals itself, so it counts as a change on every call.
template <typename T>
bool assign(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}
}  // namespace

// ---- mirror ----

void EngineClient::setMirror(const live::SettingsMirror& next) {
  // The whole mirror is replaced before the first signal, so a slot reading several settings finds
  // all of them new. Going from interval 500 and port 8787 to 1000 and 8787 emits
  // pingIntervalMsChanged alone. A field without a comparison here would change unannounced.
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
  if (old.customTargetEnabled != n.customTargetEnabled) {
    emit customTargetEnabledChanged();
    emit canPinDetectedEndpointChanged();
  }
  if (old.customTargetLabel != n.customTargetLabel) emit customTargetLabelChanged();
  if (old.customTargetHost != n.customTargetHost) emit customTargetHostChanged();
  if (old.customTargetPort != n.customTargetPort) emit customTargetPortChanged();
  if (old.streamEnabled != n.streamEnabled) emit streamEnabledChanged();
  if (old.streamPort != n.streamPort) emit streamPortChanged();
}

// Setting the value already held emits nothing, because setMirror compares. A set stays local: the
// service hears of it only when the update call of its section sends the mirror.
#define KV_MIRROR_SETTER(Name, field, Type, convert)   \
  void EngineClient::set##Name(Type v) {               \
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

void EngineClient::updateMonitoring() {
  // The tag must name the same section as the command: sendSettings clears notes by it, and the
  // answer is applied by it.
  sendSettings(live::SettingsSection::monitoring,
               link::command::UpdateMonitoring{live::monitoringSection(mirror_)});
}

void EngineClient::updateNotificationSettings() {
  sendSettings(live::SettingsSection::notifications,
               link::command::UpdateNotifications{live::notificationSection(mirror_)});
}

void EngineClient::updateLogSettings() {
  sendSettings(live::SettingsSection::logs, link::command::UpdateLogs{live::logsSection(mirror_)});
}

void EngineClient::updateGeneralSettings() {
  // The login item state comes from outside the mirror and is read at the moment of sending.
  sendSettings(live::SettingsSection::general,
               link::command::UpdateGeneral{live::generalSection(mirror_, parts_.loginItemEnabled())});
}

void EngineClient::updateStreamSettings() {
  // Written back every time, also when unchanged.
  setStreamPort(live::clampedStreamPort(mirror_.streamPort));
  // Built after the write-back, so the port sent is the clamped one the views show.
  auto section = live::streamSection(mirror_);
  // With changes 1 and 2 both under way, the stored answer to 1 still records its port but then
  // finds generation 2 and leaves the restart to the answer to 2.
  const int64_t generation = ++streamSettingsGeneration_;
  const int64_t port = section.port();
  QPointer<EngineClient> self(this);
  sendSettings(live::SettingsSection::stream, link::command::UpdateStream{std::move(section)},
               [self, generation, port](const live::SettingsReply& reply) {
                 if (!self || reply.kind != live::SettingsReply::Kind::stored) return;
                 // The port the service holds is the one its endpoint takes.
                 const bool told = reply.config && reply.config->has_stream() && reply.config->stream().port() != 0;
                 // With 9000 sent, a stored reply naming 9001 makes 9001 the accepted port. A
                 // reply without config, without a stream section or with port 0 falls back to
                 // 9000.
                 self->setAcceptedStreamPort(told ? reply.config->stream().port() : port);
                 // The endpoint is set up only when the service starts. Of
                 // several quick changes only the latest accepted one
                 // restarts it.
                 if (self->streamSettingsGeneration_ != generation) return;
                 if (self->restartDaemon) self->restartDaemon();
               });
}

void EngineClient::sendSettings(live::SettingsSection section, link::Command cmd,
                                std::function<void(const live::SettingsReply&)> after) {
  // Counted even without a client. reconcileAttempt notes this number when it asks for the config,
  // so a send made meanwhile shows as a difference once the config arrives.
  ++settingsSendGeneration_;
  // The section's old lines go: they spoke of the values replaced now.
  bool cleared = false;
  for (auto it = settingNotes_.begin(); it != settingNotes_.end();) {
    if (live::sectionOf(it->first) == section) {
      it = settingNotes_.erase(it);
      cleared = true;
    } else {
      ++it;
    }
  }
  if (cleared) emit settingNotesChanged();
  // Without a client the section's notes are still cleared, but nothing is sent and `after` never
  // runs.
  if (!client_) return;
  QPointer<EngineClient> self(this);
  // The mirror can be edited again before the answer comes. This copy keeps what was sent, so the
  // answer is applied with both it and the mirror of that later moment.
  const live::SettingsMirror sent = mirror_;
  client_->updateSettings(std::move(cmd), [self, section, sent, after = std::move(after)](live::SettingsReply reply) {
    if (!self) return;
    self->onSettingsReply(section, sent, reply);
    // Runs last, so it finds the mirror and the notes already settled by this answer.
    if (after) after(reply);
  });
}

void EngineClient::onSettingsReply(live::SettingsSection section, const live::SettingsMirror& sent,
                                   const live::SettingsReply& reply) {
  // Done before the answer is applied, because applySettingsAnswer is given stored_ and needs what
  // the service has just confirmed. A reply without config leaves the earlier stored values.
  if (reply.kind == live::SettingsReply::Kind::stored && reply.config) {
    live::SettingsMirror stored = stored_.value_or(live::SettingsMirror{});
    live::applyDaemonConfig(stored, *reply.config);
    stored_ = stored;
  }
  const live::AnswerOutcome out = live::applySettingsAnswer(section, sent, mirror_, reply, stored_);
  setMirror(out.mirror);
  if (out.notes.empty()) return;
  for (const auto& [field, note] : out.notes) settingNotes_[field] = note;
  emit settingNotesChanged();
}

std::string EngineClient::settingNote(live::SettingField field) const {
  auto it = settingNotes_.find(field);
  return it == settingNotes_.end() ? std::string() : it->second;
}

// ---- reconciliation ----

void EngineClient::refreshDaemonSettings() {
  if (!client_) return;
  if (reconciliation_.arm()) reconcileAttempt();
}

// Needs client_ to be set, which refreshDaemonSettings checks before the first attempt. The
// generation is read before the fetch starts, so sends during the fetch can be noticed.
void EngineClient::reconcileAttempt() {
  const int64_t generation = settingsSendGeneration_;
  QPointer<EngineClient> self(this);
  client_->fetchConfig([self, generation](std::optional<korvanelle::v1::Config> config) {
    if (!self) return;
    using Next = live::Reconciliation::Next;
    switch (self->reconciliation_.fetched(config.has_value(), generation,
                                          self->settingsSendGeneration_)) {
      case Next::apply:
        // The rules must answer apply only when a config came: it is read here unchecked.
        self->applyDaemonConfig(*config);
        self->pushNetworkContext();
        break;
      case Next::retry:
        // The client is the timer's context, so Qt drops the retry if the client is destroyed
        // first. That is why the lambda can hold a plain pointer.
        QTimer::singleShot(self->parts_.timing.reconcileRetry, self.data(),
                           [s = self.data()] { s->reconcileAttempt(); });
        break;
      case Next::gaveUp:
        self->appendLog(live::kReconcileFailedLine);
        break;
    }
  });
}

// Lays the config over two mirrors, each from its own current values: stored_, which later answers
// are applied with, and mirror_, which the views read and edit.
void EngineClient::applyDaemonConfig(const korvanelle::v1::Config& config) {
  live::SettingsMirror stored = stored_.value_or(live::SettingsMirror{});
  live::applyDaemonConfig(stored, config);
  stored_ = stored;
  live::SettingsMirror next = mirror_;
  live::applyDaemonConfig(next, config);
  setMirror(next);
  // Port 0 counts as 8787 here. A config without a stream section leaves the accepted port alone.
  if (config.has_stream()) setAcceptedStreamPort(config.stream().port() == 0 ? 8787 : config.stream().port());
}

// The overlay addresses are built from this port and not from the mirror's, so editing the port
// does not change them until the service has answered.
void EngineClient::setAcceptedStreamPort(int64_t port) {
  if (!assign(acceptedStreamPort_, port)) return;
  emit streamOverlayChanged();
}

// ---- stream access ----

void EngineClient::setStreamAccessToken(const std::string& token) {
  // The full overlay URL is built with the token, so a new token announces the overlay too.
  if (!assign(streamAccessToken_, token)) return;
  emit streamAccessTokenChanged();
  emit streamOverlayChanged();
}

QString EngineClient::streamOverlayDisplayURL() const {
  return QString::fromStdString(live::streamOverlayDisplayURL(acceptedStreamPort_));
}

QString EngineClient::streamOverlayURL() const {
  return QString::fromStdString(live::streamOverlayURL(acceptedStreamPort_, streamAccessToken_));
}

// ---- preferences: each set writes the store, also when unchanged ----

void EngineClient::setOverlaySize(OverlaySize v) {
  // The comparison happens while the old value is still held, and the signal waits until the store
  // is written, so a slot finds both up to date.
  const bool changed = assign(prefs_.overlaySize, v);
  defaults_.setSize(rawText(v));
  if (changed) emit overlaySizeChanged();
}

// The field also forms the signal's name, but the store key is separate: overlayEnabled emits
// overlayEnabledChanged and is stored under kVisible.
#define KV_PREF_BOOL(Name, field, key)                  \
  void EngineClient::set##Name(bool v) {                \
    const bool changed = assign(prefs_.field, v);       \
    defaults_.setBool(live::keys::key, v);              \
    if (changed) emit field##Changed();                 \
  }

KV_PREF_BOOL(AutoHideWhenHealthy, autoHideWhenHealthy, kAutoHide)
KV_PREF_BOOL(ClickThrough, clickThrough, kClickThrough)
KV_PREF_BOOL(OverlayEnabled, overlayEnabled, kVisible)
KV_PREF_BOOL(OverlayShowInFullscreen, overlayShowInFullscreen, kShowInFullscreen)
KV_PREF_BOOL(ShowMenuBarPing, showMenuBarPing, kShowPing)
#undef KV_PREF_BOOL

void EngineClient::setOverlayOpacity(double v) {
  const bool changed = assign(prefs_.overlayOpacity, v);
  defaults_.setOpacity(v);  // unclamped: the overlay clamps when it applies it
  if (changed) emit overlayOpacityChanged();
}

void EngineClient::setMenuBarMetric(MenuBarMetric v) {
  const bool changed = assign(prefs_.menuBarMetric, v);
  defaults_.setMenuBarMetric(rawText(v));
  if (changed) emit menuBarMetricChanged();
}

void EngineClient::setOverlayHotkeyEnabled(bool v) {
  const bool changed = assign(prefs_.overlayHotkeyEnabled, v);
  defaults_.setBool(live::keys::kHotkeyEnabled, v);
  // Called on every set, also an unchanged one, and before the signal. An empty slot is skipped.
  if (setHotkeyEnabled) setHotkeyEnabled(v);
  if (changed) emit overlayHotkeyEnabledChanged();
}

void EngineClient::setOnboardingComplete(bool v) {
  const bool changed = assign(onboardingComplete_, v);
  defaults_.setBool(live::keys::kOnboardingComplete, v);
  if (changed) emit onboardingCompleteChanged();
}

void EngineClient::updateOverlayPosition(double x, double y) {
  // The single | runs both assignments. With || a changed x would skip the second, and a move from
  // (10, 20) to (15, 25) would keep y at 20.
  const bool changed = assign(prefs_.overlayPositionX, std::optional<double>(x)) |
                       assign(prefs_.overlayPositionY, std::optional<double>(y));
  positionSaver_->update(x, y);
  if (changed) emit overlayPositionChanged();
}

}  // namespace app::qt
