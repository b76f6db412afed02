// What the live model needs of its socket client: the event slots it fills
// and one way to ask the service anything. The application's client is
// qt::ServiceLink; the fixture model, the link harness and tests put their
// own behind the same interface. In the application every slot and
// callback runs on the main thread, after the call that asked for it has
// returned (DirectClient, for tools without an event loop, answers on its
// request thread).
//
// A request is a schema message and its answer the reply as it came;
// service_requests.h beside this holds the typed requests the model makes
// and what their replies mean. A new request needs a body in the schema, a
// handler in the service and a helper there: no client changes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/appmodel/types.h"
#include "core/link/event_connection.h"
#include "korvanelle/v1/korvanelle.pb.h"

namespace app::live {

class ServiceClient {
 public:
  virtual ~ServiceClient() = default;

  // Event slots, filled before start(). An empty slot drops.
  std::function<void(const Status&, bool isStale)> onStatus;
  std::function<void(double latencyMs)> onMeasurement;
  std::function<void(const std::vector<Incident>&)> onIncidents;
  std::function<void()> onIncidentActivity;
  std::function<void(const std::string& line)> onNetmonEvent;
  std::function<void(link::ConnectionLink)> onLinkChange;

  // Starts the event connection; later calls do nothing.
  virtual void start() = 0;

  // The service's reply to `request`, whatever it holds, or nullopt when
  // none came (the service is not running, the exchange failed or timed
  // out). The client gives the request its id. `done` runs once.
  using Reply = std::function<void(std::optional<::korvanelle::v1::Envelope>)>;
  virtual void request(::korvanelle::v1::Request request, Reply done) = 0;
};

}  // namespace app::live
