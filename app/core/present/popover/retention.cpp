/*
 * Words a retention window given in hours.
 */
#include "core/present/popover/retention.h"

namespace app::present::popover {

std::string retentionLabel(int64_t hours) {
  if (hours % 24 != 0 || hours < 72) {
    return hours == 1 ? "1 hour" : std::to_string(hours) + " hours";
  }
  // At least 72 / 24 = 3 here, so no singular is needed.
  return std::to_string(hours / 24) + " days";
}

}  // namespace app::present::popover
