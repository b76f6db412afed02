// RealtimeSession: the hand-off between the realtime-app watcher and the
// service. It holds what the watcher detected (the application and its
// server endpoint), sends the endpoint as the service's server target,
// opens and closes the service's realtime session in the order the
// detections came, and once a session has ended asks for a recap
// notification (Qt-free rules: core/live/realtime_rules.h). Also the "Felt lag"
// marker and pinning the detected endpoint as the custom target.
//
// It reads and writes the custom target in the settings mirror and reads
// the session list of the live status. Without a service client nothing is
// sent. Main thread only.
#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "core/appmodel/realtime.h"
#include "core/appmodel/types.h"
#include "core/link/requests.h"
#include "core/live/service_client.h"

namespace app::qt {

class LiveStatus;
class ServiceSettings;

class RealtimeSession : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasRealtimeActivity READ hasRealtimeActivity NOTIFY detectionChanged)
  Q_PROPERTY(bool canPinDetectedEndpoint READ canPinDetectedEndpoint NOTIFY canPinDetectedEndpointChanged)

 public:
  // Both must outlive this object.
  RealtimeSession(LiveStatus& live, ServiceSettings& settings, QObject* parent = nullptr);

  // Filled by the engine: a session that ended, and the notification sound
  // switch.
  std::function<void(const SessionSummary&, bool sound)> notifySessionRecap;

  void attach(live::ServiceClient* client) { client_ = client; }

  // What the watcher reports: the server endpoint (an empty host clears
  // it), and the application detected or nothing.
  void onTarget(const std::string& label, const std::string& host, uint32_t port);
  void onDetection(const std::optional<RealtimeDetection>& detection);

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
  // Turns the custom target on with the detected endpoint and sends it.
  void pinDetectedEndpoint();
  // One "Felt lag" marker on the open session, then a session refresh.
  void markLagNow();

  // The detected endpoint again, for a service that has lost it.
  void resendServerTarget();
  // The newest session update, when its send failed, once the service
  // answers again and no update is running.
  void resendAfterReconnect();

 signals:
  void detectionChanged();
  void endpointChanged();
  void canPinDetectedEndpointChanged();

 private:
  struct SessionUpdate {
    std::optional<RealtimeDetection> detection;
    std::optional<std::string> previousKey;
  };
  void sendCommand(link::Command cmd);
  void queueSessionUpdate(SessionUpdate update);
  void runNextSessionUpdate();
  void finishSessionUpdate();
  void resendSessionUpdateIfIdle();

  LiveStatus& live_;
  ServiceSettings& settings_;
  live::ServiceClient* client_ = nullptr;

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
};

}  // namespace app::qt
