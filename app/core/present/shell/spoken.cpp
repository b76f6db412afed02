/*
 * Rewrites painted labels and figures as words for speech, working only on the text as shown and
 * never on the underlying values. A figure loses its plus sign, then its unit is matched against a
 * short table, and text that does not fit is passed on as it is. Scores go through the same path
 * and gain their scale only when they are plain numbers.
 */
#include "core/present/shell/spoken.h"

#include <array>
#include <cctype>
#include <utility>

namespace app::present::shell {

namespace {

constexpr std::string_view kNotMeasured = "not measured";

bool isNumber(std::string_view s) {
  if (s.empty()) return false;
  bool digit = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (!(c == '.' || (c == '-' && i == 0))) {
      return false;
    }
  }
  return digit;
}

}  // namespace

std::string spokenLabel(std::string_view label) {
  std::string words;
  if (label.substr(0, 4) == "AVG ") {
    words = "Average ";
    label.remove_prefix(4);
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char c : label) words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return words;
  }
  for (size_t i = 0; i < label.size(); ++i) {
    const auto c = static_cast<unsigned char>(label[i]);
    words += static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return words;
}

std::string spokenFigure(std::string_view shown) {
  if (shown.empty() || shown == "---" || shown == "\u2014") return std::string(kNotMeasured);
  std::string words;
  if (shown.front() == '+') {
    words = "plus ";
    shown.remove_prefix(1);
  }
  // Longest endings first: "ms" before "m".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kUnits{{
      {"ms", "millisecond"},
      {"%", "percent"},
      {"m", "minute"},
  }};
  for (const auto& [suffix, unit] : kUnits) {
    if (shown.size() <= suffix.size() || shown.substr(shown.size() - suffix.size()) != suffix) {
      continue;
    }
    const std::string_view number = shown.substr(0, shown.size() - suffix.size());
    // Text such as "ms" or "4.2 m" has no clean number before the ending, so it is not expanded.
    if (!isNumber(number)) continue;
    words += std::string(number) + " " + std::string(unit);
    // Only the exact text "1" is singular; "0" and "1.0" take the plural, and "percent" never
    // changes.
    if (suffix != "%" && number != "1") words += "s";
    return words;
  }
  return words + std::string(shown);
}

std::string spokenScore(std::string_view shown) {
  std::string said = spokenFigure(shown);
  return isNumber(shown) ? said + " of 100" : said;
}

}  // namespace app::present::shell
