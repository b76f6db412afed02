#include "core/present/trouble_name.h"

#include <gtest/gtest.h>

namespace app::present {
namespace {

// A live incident and the incident it is recorded as carry the same name:
// the service's culprit and class of each verdict side by side.
TEST(TroubleName, OneNameForEachKindOfTrouble) {
  using Tag = Verdict::CulpritTag;
  struct Row {
    Tag culprit;
    IncidentClass classification;
    std::string_view name;
  };
  const Row rows[] = {
      {Tag::local, IncidentClass::localNetwork, "Local network issue"},
      {Tag::local, IncidentClass::gateway, "Local network issue"},
      {Tag::ispOrUpstream, IncidentClass::ispOrUpstream, "ISP or upstream issue"},
      {Tag::dns, IncidentClass::dns, "DNS lookups failing"},
      {Tag::remoteService, IncidentClass::remoteService, "Remote service issue"},
      {Tag::inconclusive, IncidentClass::indeterminate, "Packet loss"},
      {Tag::legacyOutside, IncidentClass::indeterminate, "Packet loss"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(troubleName(r.culprit), r.name);
    EXPECT_EQ(troubleName(r.classification), r.name);
  }
}

}  // namespace
}  // namespace app::present
