/*
 * Builds the one-line figures text and the file name of a session's share card.
 */
#include "core/present/session/card.h"

#include "core/present/session/score.h"
#include "core/text/cformat.h"
#include "core/text/file_name.h"

namespace app::present::session {

std::string cardFiguresLine(const SessionSummary& s) {
  constexpr std::string_view sep = "  \u00b7  ";
  if (!s.enoughData) {
    const std::string dash(kNoData);
    return dash + " stable" + std::string(sep) + "P95 " + dash + std::string(sep) + dash + " loss";
  }
  // The " ms" unit is joined inside the P95 branch, so a P95 of 0 shows the bare kNoLatency marker
  // with no unit after it.
  return text::truncatedWith(s.stablePct, "") + "% stable" + std::string(sep) + "P95 " +
         (s.p95LatencyMs > 0 ? text::truncatedWith(s.p95LatencyMs, "") + " ms" : std::string(text::kNoLatency)) +
         std::string(sep) + text::fixedWith(s.avgLossPct, 1, "% loss");
}

std::string cardFileName(const SessionSummary& s) {
  return text::safeFileName("Korvanelle-", s.appLabel, "-recap.png");
}

}  // namespace app::present::session
