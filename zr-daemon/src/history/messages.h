// Stored history rows as wire messages. Enumeration numbers pass through
// unchanged: a culprit 9 written by a newer version stays 9.
#pragma once

#include <vector>

#include "history/incidents.h"
#include "history/summary.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "model/measurement.h"
#include "store/incident_row.h"

namespace zr::history {

// Peak latency only when above 0; evidence parsed from its stored lines;
// network only when a kind was stored; hops read from the stored path text.
korvanelle::v1::Incident incident_row_to_proto(const store::IncidentRow& row);
// The same for every row, appended to `out`; the rows are used up.
void add_incidents(std::vector<store::IncidentRow>&& rows,
                   google::protobuf::RepeatedPtrField<korvanelle::v1::Incident>& out);

korvanelle::v1::IncidentDetail incident_detail_to_proto(const IncidentDetailRow& row);
korvanelle::v1::SessionDetail session_detail_to_proto(const SessionDetailRow& row);

}  // namespace zr::history
