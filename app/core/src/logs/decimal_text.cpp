#include "logs/decimal_text.h"

#include <charconv>
#include <cmath>

namespace app::logs {

std::string fixedDecimals(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Enough for any double in fixed notation (309 integer digits) and the
  // few decimals the log lines use.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "?";
  return std::string(buf, end);
}

}  // namespace app::logs
