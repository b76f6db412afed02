// ServiceSettings: the application's mirror of the settings the service
// keeps. The settings views write the mirror and send one section at a
// time; the service's answer, and the reconciliation that reads its stored
// configuration at every connect until one succeeds, update the mirror
// (Qt-free rules: core/live/settings_mirror.h, settings_answer.h,
// reconciliation.h). Also the stream endpoint's access token and the
// overlay addresses built from the port the service has accepted.
//
// Simple values are Q_PROPERTYs whose change signal fires only on a real
// change. Without a service client (before the engine connects, or in a
// model made without one) the sends only clear their section's notes.
// Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/link/event_connection.h"
#include "core/link/requests.h"
#include "core/live/reconciliation.h"
#include "core/live/service_client.h"
#include "core/live/settings_answer.h"
#include "core/live/settings_mirror.h"

namespace app::qt {

class DiagnosticLog;

class ServiceSettings : public QObject {
  Q_OBJECT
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

 public:
  // `log` must outlive this object; it gets the line of a reconciliation
  // that gave up. `loginItemEnabled` is read at every general-section send.
  ServiceSettings(DiagnosticLog& log, std::function<bool()> loginItemEnabled,
                  std::chrono::milliseconds reconcileRetry, QObject* parent = nullptr);

  // Filled by the engine. `reconciled` runs once the service's stored
  // configuration was applied; `restartService` after an accepted stream
  // change (the endpoint is set up only when the service starts).
  std::function<void()> reconciled;
  std::function<void()> restartService;

  // The socket client the sends go through; null until the engine connects.
  void attach(live::ServiceClient* client) { client_ = client; }
  // Reads the service's stored configuration unless a reconciliation has
  // succeeded already (see live::Reconciliation).
  void reconcile();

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
  // Sends the custom-target section, then emits customTargetSent (the
  // realtime session sends the detected endpoint again when the custom
  // target is off).
  void updateCustomTarget();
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

 signals:
  void settingNotesChanged();
  void customTargetSent();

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

 private:
  void reconcileAttempt();
  void applyDaemonConfig(const korvanelle::v1::Config& config);
  // Sends one section and carries out the answer; `after` runs with it.
  void sendSettings(live::SettingsSection section, link::Command cmd,
                    std::function<void(const live::SettingsReply&)> after = {});
  void onSettingsReply(live::SettingsSection section, const live::SettingsMirror& sent,
                       const live::SettingsReply& reply);
  void setMirror(const live::SettingsMirror& next);
  void setAcceptedStreamPort(int64_t port);

  DiagnosticLog& log_;
  std::function<bool()> loginItemEnabled_;
  std::chrono::milliseconds reconcileRetry_;
  live::ServiceClient* client_ = nullptr;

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
};

}  // namespace app::qt
