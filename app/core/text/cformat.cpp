/*
 * Turns doubles into display text and into whole numbers, keeping no state. Text comes from
 * std::to_chars, which ignores the locale, and both whole-number conversions pass through the one
 * range check in toInt. The suffix helpers build on these and replace a value that cannot be shown
 * with a placeholder.
 */
#include "core/text/cformat.h"

#include <charconv>
#include <cmath>

namespace app::text {

namespace {

std::string notFinite(double value) {
  if (std::isnan(value)) return "nan";
  return value < 0 ? "-inf" : "inf";
}

// 2^63 as a double: every finite double strictly inside (-2^63, 2^63) after
// cutting its fraction fits int64_t; -2^63 itself fits too.
constexpr double kTwo63 = 9223372036854775808.0;

std::optional<int64_t> toInt(double whole) {
  // The upper bound is excluded because int64_t ends at 2^63 - 1; casting a value outside the
  // range would be undefined behaviour.
  if (!std::isfinite(whole) || whole >= kTwo63 || whole < -kTwo63) return std::nullopt;
  return static_cast<int64_t>(whole);
}

}  // namespace

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return notFinite(value);
  // Enough for any double in fixed notation (309 integer digits) and the
  // few decimals the views use.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed,
                                 decimals < 0 ? 0 : decimals);
  // Reached when the text does not fit, for example a huge value asked for with hundreds of
  // decimals.
  if (ec != std::errc()) return "?";
  return std::string(buf, end);
}

std::string general(double value, int precision) {
  if (!std::isfinite(value)) return notFinite(value);
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general,
                                 precision < 1 ? 1 : precision);
  if (ec != std::errc()) return "?";
  return std::string(buf, end);
}

std::optional<int64_t> truncated(double value) { return toInt(std::trunc(value)); }

std::optional<int64_t> rounded(double value) { return toInt(std::round(value)); }

std::string truncatedWith(double value, std::string_view suffix) {
  auto whole = truncated(value);
  if (!whole) return std::string(kNoValue);
  return std::to_string(*whole) + std::string(suffix);
}

std::string truncatedWith(std::optional<double> value, std::string_view suffix) {
  if (!value) return std::string(kNoValue);
  return truncatedWith(*value, suffix);
}

std::string averageLatencyWith(double value, std::string_view suffix) {
  // NaN fails this comparison and goes on to truncatedWith, which gives kNoValue; 0.4 passes too
  // and reads "0" plus the suffix.
  if (value <= 0) return std::string(kNoLatency);
  return truncatedWith(value, suffix);
}

std::string fixedWith(double value, int decimals, std::string_view suffix) {
  // Checked here because fixed() would write "nan" or "inf" and the suffix would follow it.
  if (!std::isfinite(value)) return std::string(kNoValue);
  return fixed(value, decimals) + std::string(suffix);
}

}  // namespace app::text
