// The service's replies built from the application's model values, the
// other way from convert.h: for the stand-ins that answer requests in the
// service's place (the fixture model, the test rigs), so that their answers
// go through the same reading as the service's. Converting a value there
// and back gives it again, up to the schema's 32-bit figures.
#pragma once

#include <string>
#include <vector>

#include "core/appmodel/types.h"
#include "korvanelle/v1/korvanelle.pb.h"

namespace app::link::reply {

namespace pb = ::korvanelle::v1;

// An accepted command.
pb::Envelope ack();
// A refused request: the service's structured error with `message`.
pb::Envelope error(const std::string& message);

pb::Envelope config(const pb::Config& config);
pb::Envelope exportResult(const std::string& path);
pb::Envelope sessions(const std::vector<SessionSummary>& list);
pb::Envelope incidents(const std::vector<Incident>& list);
pb::Envelope report(const NetworkReport& report);
pb::Envelope incidentDetail(const IncidentDetail& detail);
pb::Envelope sessionDetail(const SessionDetail& detail);

pb::Incident incidentMessage(const Incident& incident);
pb::SessionSummary sessionMessage(const SessionSummary& summary);

}  // namespace app::link::reply
