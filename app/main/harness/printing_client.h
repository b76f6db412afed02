// The application's socket client with every command and its outcome
// printed, so a run shows what the live model sent and when.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/live/service_client.h"
#include "qt/link/service_link.h"

namespace harness {

// "set_network_context kind=2 name=Ethernet vpn=false" and the like.
std::string describe(const app::link::Command& cmd);

class PrintingClient final : public app::live::ServiceClient {
 public:
  explicit PrintingClient(std::function<void(const std::string&)> say);

  void start() override;
  void send(app::link::Command cmd, Callback<bool> done) override;
  void fetchConfig(Callback<std::optional<korvanelle::v1::Config>> done) override;
  void exportDiagnostics(Callback<std::optional<std::string>> done) override;
  void fetchSessions(uint32_t windowHours,
                     Callback<std::optional<std::vector<app::SessionSummary>>> done) override;
  void fetchIncidents(uint32_t windowMs,
                      Callback<std::optional<std::vector<app::Incident>>> done) override;
  void fetchReport(uint32_t windowHours, Callback<std::optional<app::NetworkReport>> done) override;
  void fetchIncidentDetail(std::string id,
                           Callback<std::optional<app::IncidentDetail>> done) override;
  void fetchSessionDetail(std::string id, Callback<std::optional<app::SessionDetail>> done) override;

 private:
  std::function<void(const std::string&)> say_;
  app::qt::ServiceLink link_;
};

}  // namespace harness
