// Conversions from schema messages to the application's model values. Pure
// functions; safe on any thread. Absent sub-messages count as empty ones,
// and enumeration numbers the application does not know take a fallback.
#pragma once

#include <string>

#include "core/appmodel/types.h"
#include "korvanelle/v1/korvanelle.pb.h"

namespace app::link {

namespace pb = ::korvanelle::v1;

ConnectionState connectionState(int wire);    // 0 and unknown → healthy
NetworkStateKind networkStateKind(int wire);  // 0 and unknown → healthy
EndpointProbeState endpointProbeState(int wire);  // 0 and unknown → none
Verdict::CulpritTag culpritTag(int wire);     // 2 → legacyOutside; 0, 6, unknown → inconclusive
Culprit culprit(int wire);                    // same mapping
IncidentClass incidentClass(int wire);        // 0, 5 and unknown → indeterminate
NetworkContextInfo::Kind kindTag(int wire);   // 1 wifi, 2 ethernet, else other
SessionActivityKind activityKind(int wire);   // 2 call, 3 cloudGaming, else game

Metrics metrics(const pb::Metrics& m);
Verdict verdict(const pb::Verdict& v);
NetworkContextInfo networkContext(const pb::NetworkContext& c);
Status status(const pb::Status& s);
Incident incident(const pb::Incident& i);
IncidentMeasurement measurement(const pb::Measurement& m);
IncidentDetail incidentDetail(const pb::IncidentDetail& d);
SessionSummary sessionSummary(const pb::SessionSummary& s);
SessionDetail sessionDetail(const pb::SessionDetail& d);
NetworkReport report(const pb::Report& r);

// The Logs window's text for one network-monitor event.
std::string netmonEventLine(const pb::NetmonEvent& e);

}  // namespace app::link
