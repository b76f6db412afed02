/*
 * Writes the texts of the settings: figures with their units, the version, update and export
 * lines, the test server hint and the product link. Figures go through the shared text helpers,
 * and the opacity and interval labels fall back to a placeholder when there is no number to show.
 */
#include "core/present/settings/labels.h"

#include <cmath>

#include "core/text/cformat.h"
#include "echo/targets.h"
#include "util/bidi.h"

namespace app::present::settings {

namespace {
constexpr std::string_view kProductHost = "korvanelle.example";
constexpr std::string_view kDash = "—";

std::string orDash(std::string_view part) { return std::string(part.empty() ? kDash : part); }
}  // namespace

std::string opacityLabel(double opacity) {
  auto percent = text::rounded(opacity * 100);
  // The placeholder is returned alone, without a percent sign.
  if (!percent) return std::string(text::kNoValue);
  return std::to_string(*percent) + "%";
}

std::string intervalLabel(double intervalMs) {
  if (!std::isfinite(intervalMs)) return std::string(text::kNoValue);
  // The argument is in milliseconds and the label in seconds, so 1500 is passed on as 1.5.
  return text::general(intervalMs / 1000, 2) + "s";
}

std::string lossThresholdLabel(double pct) { return text::truncatedWith(pct, "%"); }

std::string latencyThresholdLabel(double ms) { return text::truncatedWith(ms, " ms"); }

std::string versionLine(std::string_view version, std::string_view build) {
  // Each part gets its own dash, so an empty build does not hide a known version.
  return "Version " + orDash(version) + " (" + orDash(build) + ")";
}

std::string_view updateNote(bool packaged) {
  if (packaged) return "Updates come from your system's package manager.";
  return "This copy was built from its source code: to update it, get the new source (git pull) "
         "and run ./scripts/run again.";
}

std::string exportResultLine(const std::optional<std::string>& path) {
  // Only an absent path means failure.
  if (!path) return std::string(kExportFailed);
  return "Saved to " + zr::util::isolate(*path);
}

std::string testServerPlaceholder() {
  // The address is formatted from the probe's own constant, so the hint follows when that constant
  // changes.
  return "Default: " + zr::probe::ipv4_to_string(zr::probe::kBuiltinControlA) + " (" +
         std::string(kDefaultTargetOperator) + ")";
}

ProductLink productLink() {
  // The shown text and the link target come from one constant, so they cannot drift apart.
  return {std::string(kProductHost), "https://" + std::string(kProductHost)};
}

}  // namespace app::present::settings
