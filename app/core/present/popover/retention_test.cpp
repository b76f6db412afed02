/*
 * Checks the wording of retention windows on both sides of the switch to days.
 */
#include "core/present/popover/retention.h"

#include <gtest/gtest.h>

namespace app::present::popover {
namespace {

TEST(RetentionLabel, HoursUntilWholeDaysFromThreeOn) {
  // 48 divides by 24 but is under 72; 100 is over 72 but leaves 4.
  const std::pair<int64_t, const char*> rows[] = {
      {1, "1 hour"},     {2, "2 hours"},    {24, "24 hours"},  {48, "48 hours"},
      {72, "3 days"},    {100, "100 hours"}, {168, "7 days"},   {0, "0 hours"},
  };
  for (const auto& [hours, want] : rows) EXPECT_EQ(retentionLabel(hours), want) << hours;
}

}  // namespace
}  // namespace app::present::popover
