// NetworkContextModel: the network the desktop is on (kind, name, tunnel),
// as the network source last reported it. The service keeps it only in
// memory, so it is sent at every report and again whenever the service
// may have lost it (the engine calls push()). Main thread only.
#pragma once

#include <QObject>

#include <optional>

#include "core/appmodel/types.h"
#include "core/live/service_client.h"

namespace app::qt {

class NetworkContextModel : public QObject {
  Q_OBJECT

 public:
  explicit NetworkContextModel(QObject* parent = nullptr) : QObject(parent) {}

  void attach(live::ServiceClient* client) { client_ = client; }

  const std::optional<NetworkContextInfo>& networkContext() const { return networkContext_; }
  // Stores the record the network source reported and pushes it.
  void setNetworkContext(const NetworkContextInfo& info);
  // Sends the held record; nothing while there is none or no socket client.
  void push();

 signals:
  void networkContextChanged();

 private:
  live::ServiceClient* client_ = nullptr;
  std::optional<NetworkContextInfo> networkContext_;
};

}  // namespace app::qt
