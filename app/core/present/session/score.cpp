/*
 * Turns a session summary into its score's colour, text and ring share, and an activity kind into
 * a symbol name. The three score functions test enoughData first, so a stored score has no effect
 * without it.
 */
#include "core/present/session/score.h"

namespace app::present::session {

Token scoreToken(const SessionSummary& s) {
  if (!s.enoughData) return Token::textTertiary;
  if (s.score >= 90) return Token::green;
  if (s.score >= 70) return Token::amber;
  return Token::redSoft;
}

std::string scoreText(const SessionSummary& s) {
  return s.enoughData ? std::to_string(s.score) : std::string(kNoData);
}

double ringFraction(const SessionSummary& s) {
  if (!s.enoughData) return 0;
  if (s.score <= 0) return 0;
  if (s.score >= 100) return 1;
  return static_cast<double>(s.score) / 100;
}

std::string_view activitySymbol(SessionActivityKind kind) {
  switch (kind) {
    case SessionActivityKind::call: return "waveform";
    case SessionActivityKind::cloudGaming: return "cloud.fill";
    // Leaves the switch for the final return, which also covers a value outside the named kinds.
    case SessionActivityKind::game: break;
  }
  return "gamecontroller.fill";
}

}  // namespace app::present::session
