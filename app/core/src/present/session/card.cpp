/*
 * Builds a session card's texts, its line of figures and its image's file name, from a
 * SessionSummary alone.
 */
#include "present/session/card.h"

#include <cmath>

#include "present/session/score.h"
#include "text/cformat.h"
#include "text/file_name.h"

namespace app::present::session {

std::string cardFiguresLine(const SessionSummary& s) {
  constexpr std::string_view sep = "  \u00b7  ";
  if (!s.enoughData) {
    const std::string dash(kNoData);
    return dash + " stable" + std::string(sep) + "P95 " + dash + std::string(sep) + dash + " loss";
  }
  // Loss is tested for being finite here because fixed would print a NaN as "nan"; the card puts
  // kNoValue before the percent sign instead.
  const std::string loss =
      std::isfinite(s.avgLossPct) ? text::fixed(s.avgLossPct, 1) : std::string(text::kNoValue);
  return text::truncatedWith(s.stablePct, "") + "% stable" + std::string(sep) + "P95 " +
         text::truncatedWith(s.p95LatencyMs, "") + " ms" + std::string(sep) + loss + "% loss";
}

std::string cardFileName(const SessionSummary& s) {
  return "Korvanelle-" + text::safeFileName(s.appLabel) + "-recap.png";
}

}  // namespace app::present::session
