// The requests the live model makes, typed, over ServiceClient::request:
// each builds its request body and reads the reply into the model's values.
// None of them fails loudly: no reply, an error reply or a reply of another
// kind gives the fallback named with each (the log lines are the link's).
// Each callback runs once, where the client's reply runs (the main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/appmodel/types.h"
#include "core/link/requests.h"
#include "core/live/service_client.h"
#include "core/live/settings_answer.h"
#include "korvanelle/v1/korvanelle.pb.h"

namespace app::live {

template <typename T>
using Callback = std::function<void(T)>;

// A state-changing command: true when the service answered without an
// error.
void send(ServiceClient& client, link::Command cmd, Callback<bool> done);
// A settings update (one of the Update… commands) with the service's
// answer: what it stored, or why it stored nothing.
void updateSettings(ServiceClient& client, link::Command cmd, Callback<SettingsReply> done);
// The stored configuration; nullopt on any failure.
void fetchConfig(ServiceClient& client, Callback<std::optional<korvanelle::v1::Config>> done);
// The archive's path (also when empty); nullopt on failure or an error
// reply.
void exportDiagnostics(ServiceClient& client, Callback<std::optional<std::string>> done);
// The lists: nullopt on failure, so that a failure is told apart from an
// empty list.
void fetchSessions(ServiceClient& client, uint32_t windowHours,
                   Callback<std::optional<std::vector<SessionSummary>>> done);
void fetchIncidents(ServiceClient& client, uint32_t windowMs,
                    Callback<std::optional<std::vector<Incident>>> done);
void fetchReport(ServiceClient& client, uint32_t windowHours,
                 Callback<std::optional<NetworkReport>> done);
// nullopt also when the detail comes without its incident.
void fetchIncidentDetail(ServiceClient& client, std::string id,
                         Callback<std::optional<IncidentDetail>> done);
// nullopt also when the detail comes without its summary.
void fetchSessionDetail(ServiceClient& client, std::string id,
                        Callback<std::optional<SessionDetail>> done);

}  // namespace app::live
