#include "qt/live/network_context_model.h"

#include "core/netmon/context_message.h"

namespace app::qt {

void NetworkContextModel::setNetworkContext(const NetworkContextInfo& info) {
  const bool changed = networkContext_ != info;
  networkContext_ = info;
  if (changed) emit networkContextChanged();
  push();
}

void NetworkContextModel::push() {
  if (!client_) return;
  if (auto message = netmon::networkContextMessage(networkContext_)) {
    client_->send(link::command::SetNetworkContext{std::move(*message)}, [](bool) {});
  }
}

}  // namespace app::qt
