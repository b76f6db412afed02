/*
 * Turns one status snapshot into the values the popover header draws. The functions keep no state,
 * so the same status gives the same look. statusHeaderLook first asks standing(): anything but
 * live takes its title, badge symbol and detail line from standingText() and returns early. A live
 * status is then coloured by displayState(), while the other functions here supply its title and
 * pills.
 */
#include "core/present/shell/status_header.h"

#include "core/present/shell/standing.h"
#include "core/present/trouble_name.h"

namespace app::present::shell {

std::string_view headerTitle(const Status& status) {
  if (standing(status) != Standing::live) return standingText(status).title;
  switch (status.displayState()) {
    case ConnectionState::healthy: return "Network healthy";
    case ConnectionState::degraded: return "Minor slowdown";
    case ConnectionState::incident:
      return troubleName(status.verdict.culprit);
  }
  // Reached only by a value outside the three enumerators, since each case returns.
  return "Network healthy";
}

bool losingPackets(const Status& status) {
  // Looks at the pause and the loss run, not at the standing: a connecting status with a run of 9
  // still gives true. The early return in statusHeaderLook is what keeps the pill off then.
  return !status.monitoringPaused && status.currentLossRun >= 1;
}

std::optional<std::string_view> culpritLabel(const Status& status) {
  if (status.displayState() == ConnectionState::healthy) return std::nullopt;
  using Tag = Verdict::CulpritTag;
  switch (status.verdict.culprit) {
    case Tag::local: return "local network";
    case Tag::ispOrUpstream: return "ISP / upstream";
    case Tag::remoteService: return "remote service";
    case Tag::dns: return "DNS";
    case Tag::inconclusive:
    case Tag::legacyOutside: return "source unclear";
  }
  return "source unclear";
}

StatusHeaderLook statusHeaderLook(const Status& status) {
  StatusHeaderLook look;
  if (standing(status) != Standing::live) {
    StandingText text = standingText(status);
    look.badgeFill = Paint{Token::fill10, 1};
    look.badgeSymbol = text.badgeSymbol;
    look.badgeSymbolColor = Token::neutral;
    look.glowColor = Token::neutral;
    look.glowActive = false;
    look.title = text.title;
    // Only the detail is owned by `text`, so it can be moved out; title and badge symbol are views
    // and must refer to storage that outlives `text`.
    look.verdict = std::move(text.detail);
    return look;
  }
  if (status.displayState() == ConnectionState::incident) {
    look.badgeFill = redTint(0.16);
    look.badgeSymbol = "exclamationmark";
    look.badgeSymbolColor = Token::red;
    look.glowColor = Token::red;
  } else {
    look.badgeFill = Paint{Token::greenTint, 1};
    look.badgeSymbol = "checkmark";
    look.badgeSymbolColor = Token::green;
    look.glowColor = Token::green;
  }
  look.glowActive = !status.monitoringPaused;
  look.title = headerTitle(status);
  if (losingPackets(status)) look.lossPill = HeaderPill{"losing packets", Token::redSoft, redTint(0.14)};
  if (auto label = culpritLabel(status))
    look.culpritPill = HeaderPill{std::string(*label), Token::textTertiary, Paint{Token::fill10, 1}};
  look.verdict = status.verdict.text;
  return look;
}

}  // namespace app::present::shell
