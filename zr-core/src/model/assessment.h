// One tick's judgement of the connection: who is at fault, how sure we are,
// how bad it is, and the checks behind it. Produced by the classifier,
// accumulated by the incident detector, shown in the live status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/codes.h"

namespace zr::model {

struct EvidenceItem {
  std::string label;
  bool passed = false;

  bool operator==(const EvidenceItem&) const = default;
};

// The check a verdict's loss figure is judged by. An incident keeps it failed
// once any of its ticks failed it (incident/incident.h), whichever tick's
// verdict it carries.
inline constexpr std::string_view kLossEvidenceLabel = "Packet loss within limits";

struct Assessment {
  std::string verdict;
  CulpritCode culprit = CulpritCode::Inconclusive;
  std::vector<EvidenceItem> evidence;
  float confidence = 0.0f;
  Severity severity = Severity::Healthy;
  IncidentKind incident_class = IncidentKind::None;
};

}  // namespace zr::model
