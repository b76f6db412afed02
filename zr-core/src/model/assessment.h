// One tick's judgement of the connection: who is at fault, how sure we are,
// how bad it is, and the checks behind it. Produced by the classifier,
// accumulated by the incident detector, shown in the live status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/codes.h"

namespace zr::model {

struct EvidenceItem {
  std::string label;
  bool passed = false;

  bool operator==(const EvidenceItem&) const = default;
};

struct Assessment {
  std::string verdict;
  CulpritCode culprit = CulpritCode::Inconclusive;
  std::vector<EvidenceItem> evidence;
  float confidence = 0.0f;
  Severity severity = Severity::Healthy;
  IncidentKind incident_class = IncidentKind::None;
};

}  // namespace zr::model
