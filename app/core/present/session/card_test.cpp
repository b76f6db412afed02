/*
 * Checks the card's figures line, colour and file name, for a session with enough data and for one
 * without.
 */
#include "core/present/session/card.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/present/session/score.h"

namespace app::present::session {
namespace {

TEST(ShareCard, FiguresLineColourAndName) {
  SessionSummary s;
  s.enoughData = true;
  // The figures tell cutting from rounding: 99.9 and 41.9 must read 99 and 41, while 0.34 goes to
  // one decimal as 0.3.
  s.stablePct = static_cast<float>(99.9);
  s.p95LatencyMs = static_cast<float>(41.9);
  s.avgLossPct = static_cast<float>(0.34);
  EXPECT_EQ(cardFiguresLine(s), "99% stable  \u00b7  P95 41 ms  \u00b7  0.3% loss");
  s.p95LatencyMs = std::numeric_limits<double>::infinity();
  EXPECT_EQ(cardFiguresLine(s), "99% stable  \u00b7  P95 --- ms  \u00b7  0.3% loss");

  const std::pair<int64_t, Token> colours[] = {
      {95, Token::green}, {75, Token::amber}, {50, Token::redSoft}};
  for (const auto& [score, token] : colours) {
    s.score = score;
    EXPECT_EQ(scoreToken(s), token) << score;
  }

  // Without enough data: the no-data grey and dashes, not "0% stable" in red.
  SessionSummary none;
  none.enoughData = false;
  none.score = 0;
  EXPECT_EQ(scoreToken(none), Token::textTertiary);
  EXPECT_EQ(cardFiguresLine(none), "\u2014 stable  \u00b7  P95 \u2014  \u00b7  \u2014 loss");

  // The explicit length of 8 keeps the bytes after the embedded NUL, where a plain literal would
  // end at "a". The expected names show control characters dropped and "/", "<" and ">" each
  // turned into a hyphen.
  const std::pair<std::string, const char*> names[] = {
      {"Valorant", "Korvanelle-Valorant-recap.png"},
      {"Team/Voice", "Korvanelle-Team-Voice-recap.png"},
      {std::string("a\0b\x01\x1f\x7f c", 8), "Korvanelle-ab c-recap.png"},
      {"Caf\u00e9 & <Co>", "Korvanelle-Caf\u00e9 & -Co--recap.png"},
  };
  for (const auto& [label, want] : names) {
    none.appLabel = label;
    EXPECT_EQ(cardFileName(none), want);
  }
}

}  // namespace
}  // namespace app::present::session
