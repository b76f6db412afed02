// The texts of the settings sections that depend on a value: the figures
// beside the sliders, the version line, the export's result line, the test
// server's placeholder and the product link. Every figure goes through
// core/text/cformat.h, so a German locale still reads "0.25s".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app::present::settings {

// Opacity × 100, halves away from zero, with "%": 0.625 → "63%".
std::string opacityLabel(double opacity);
// The interval in seconds as "%.2g" with "s": 200 → "0.2s", 250 → "0.25s",
// 1234 → "1.2s", 5000 → "5s".
std::string intervalLabel(double intervalMs);
// Integer parts, cut toward zero: 2.5 → "2%", 150 → "150 ms".
std::string lossThresholdLabel(double pct);
std::string latencyThresholdLabel(double ms);

// "Version 0.1.0 (57)"; an empty part reads "—".
std::string versionLine(std::string_view version, std::string_view build);

// Where updates come from, shown once "Check for Updates…" is pressed: the
// package manager for a distribution's package, else the source it was
// built from (scripts/run builds it again after the source is updated).
std::string_view updateNote(bool packaged);

inline constexpr std::string_view kExportFailed = "Export failed — is monitoring running?";
// "Saved to " + the archive's path (isolated), or kExportFailed without one.
std::string exportResultLine(const std::optional<std::string>& path);

// Who runs the built-in latency target the service measures when no test
// server is set (zr::probe::kBuiltinControlA).
inline constexpr std::string_view kDefaultTargetOperator = "Cloudflare";
// "Default: 1.1.1.1 (Cloudflare)": the service's built-in target.
std::string testServerPlaceholder();

// The product's page: shown without its scheme, opened over https.
struct ProductLink {
  std::string title;
  std::string url;
};
ProductLink productLink();

}  // namespace app::present::settings
