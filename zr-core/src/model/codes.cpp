/*
 * Translates culprit and incident codes to stored numbers and back, with one table serving both
 * culprit directions so they cannot drift apart.
 */
#include "model/codes.h"

namespace zr::model {

namespace {
constexpr int kCulpritNumbers[] = {1, 3, 4, 5, 6, 2};
}

int culprit_number(CulpritCode code) {
  const auto i = static_cast<unsigned>(code);
  return i < 6 ? kCulpritNumbers[i] : 6;
}

CulpritCode culprit_from_number(int number) {
  for (unsigned i = 0; i < 6; ++i) {
    if (kCulpritNumbers[i] == number) return static_cast<CulpritCode>(i);
  }
  return CulpritCode::Inconclusive;
}

int incident_class_number(IncidentKind kind) {
  // Must come first: None is 255 and would otherwise yield 256.
  if (kind == IncidentKind::None) return 0;
  return static_cast<int>(kind) + 1;
}

IncidentKind incident_kind_from_number(int number) {
  // The range test keeps the cast within declared kinds.
  if (number >= 1 && number <= 6) return static_cast<IncidentKind>(number - 1);
  return IncidentKind::Indeterminate;
}

}  // namespace zr::model
