/*
 * Holds the latest network record and sends it to the service, ignoring whether the send
 * succeeded.
 */
#include "qt/live/network_context_model.h"

#include "core/live/service_requests.h"
#include "core/netmon/context_message.h"

namespace app::qt {

void NetworkContextModel::setNetworkContext(const NetworkContextInfo& info) {
  // The first report counts as a change, since an empty optional differs from any record.
  const bool changed = networkContext_ != info;
  networkContext_ = info;
  if (changed) emit networkContextChanged();
  push();
}

void NetworkContextModel::push() {
  if (!client_) return;
  if (auto message = netmon::networkContextMessage(networkContext_)) {
    live::send(*client_, link::command::SetNetworkContext{std::move(*message)}, [](bool) {});
  }
}

}  // namespace app::qt
