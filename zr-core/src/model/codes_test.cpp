/*
 * Pins the number mappings in both directions, so a changed table entry or reordered enum that
 * alters a stored number fails here. Unknown numbers are checked separately, since they have a
 * fallback rather than an inverse.
 */
#include "model/codes.h"

#include <gtest/gtest.h>

using zr::model::CulpritCode;
using zr::model::IncidentKind;

TEST(Codes, CulpritFollowsTheFixedTableBothWays) {
  const struct {
    CulpritCode code;
    int number;
  } cases[] = {
      {CulpritCode::Local, 1},        {CulpritCode::IspOrUpstream, 3},
      {CulpritCode::RemoteService, 4}, {CulpritCode::DnsResolver, 5},
      {CulpritCode::Inconclusive, 6}, {CulpritCode::Server, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zr::model::culprit_number(c.code), c.number);
    EXPECT_EQ(zr::model::culprit_from_number(c.number), c.code);
  }
  EXPECT_EQ(zr::model::culprit_from_number(0), CulpritCode::Inconclusive);
  EXPECT_EQ(zr::model::culprit_from_number(42), CulpritCode::Inconclusive);
}

TEST(Codes, IncidentClassIsCodePlusOne) {
  // Covers the contiguous codes 0 to 5; None sits apart at 255.
  for (int k = 0; k <= 5; ++k) {
    const auto kind = static_cast<IncidentKind>(k);
    EXPECT_EQ(zr::model::incident_class_number(kind), k + 1);
    EXPECT_EQ(zr::model::incident_kind_from_number(k + 1), kind);
  }
  EXPECT_EQ(zr::model::incident_class_number(IncidentKind::None), 0);
  // None does not survive a round trip: it is written as 0, which reads back as Indeterminate.
  EXPECT_EQ(zr::model::incident_kind_from_number(0), IncidentKind::Indeterminate);
}
