// The application's socket client with every command and its outcome
// printed, so a run shows what the live model sent and when.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/live/service_client.h"
#include "qt/link/service_link.h"

namespace harness {

// "set_network_context kind=2 name=Ethernet vpn=false" and the like, for a
// command; empty for a query.
std::string describe(const korvanelle::v1::Request& request);

class PrintingClient final : public app::live::ServiceClient {
 public:
  explicit PrintingClient(std::function<void(const std::string&)> say);

  void start() override;
  // Commands are printed before and after ("[send …]", "[sent … ok]"), the
  // settings fetched with their interval.
  void request(korvanelle::v1::Request request, Reply done) override;

 private:
  std::function<void(const std::string&)> say_;
  app::qt::ServiceLink link_;
};

}  // namespace harness
